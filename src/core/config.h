// Configuration block: the 1382-byte image of mode_def.cfg (the 27-mode
// timing table and the operator's settings), its built-in default, the live
// copies the rest of the station works on, and loading and storing the file.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

namespace core {

inline constexpr const char* kConfigFileName = "mode_def.cfg";

static_assert(std::endian::native == std::endian::little,
              "the configuration image is little-endian and mapped in place");

inline constexpr int kModeCount               = 27;
inline constexpr std::size_t kConfigBlockSize = 1382;
inline constexpr std::size_t kModeTableSize   = 783;

#pragma pack(push, 1)
struct ModeRecord {
    uint16_t PixelTime       = 0;
    uint16_t PixelSplit      = 0;
    uint16_t TickTime        = 0;
    uint16_t LineCount       = 0;
    uint16_t LastPixel       = 0;
    uint8_t ModeType         = 0;
    uint8_t HalfWidth        = 0;
    uint8_t SyncTicks        = 0;
    uint8_t PorchTick        = 0;
    uint8_t SyncMinCount     = 0;
    uint8_t ForceFreeRun     = 0;
    uint8_t PeriodOffset     = 0;
    uint8_t SyncPhaseGain    = 0;
    uint8_t RxStartPhase     = 0;
    uint16_t RxStartPosition = 0;
    uint8_t RxRestartOffset  = 0;
    uint16_t RxLineElements  = 0;
    uint8_t SeparatorTicks   = 0;
    uint8_t HalfChroma       = 0;
    uint8_t DoubleGreen      = 0;
    uint8_t SyncWidth        = 0;
    uint8_t SyncFromFiltered = 0;
};

struct ConfigBlock {
    ModeRecord ModeTable[kModeCount] = {};
    uint16_t DemodulatorPort         = 0;
    uint16_t InterruptLine           = 0;
    uint16_t SpareCounter            = 0;
    uint16_t PictureCounter          = 0;
    uint16_t CurrentMode             = 0;
    uint16_t OptionFlags             = 0;
    uint16_t SaveDrive               = 0;
    uint16_t LoadDrive               = 0;
    uint16_t SelectedColourSet       = 0;
    char ColourSets[48]              = {};
    char MonoColour[4]               = {};
    char StoredCallsign[9]           = {};
    uint8_t Reserved[8]              = {};
    char SaveDirectory[256]          = {};
    char LoadDirectory[256]          = {};
};
#pragma pack(pop)

static_assert(sizeof(ModeRecord) == 29);
static_assert(sizeof(ConfigBlock) == kConfigBlockSize);
static_assert(offsetof(ConfigBlock, DemodulatorPort) == 783);
static_assert(offsetof(ConfigBlock, OptionFlags) == 793);
static_assert(offsetof(ConfigBlock, SelectedColourSet) == 799);
static_assert(offsetof(ConfigBlock, ColourSets) == 801);
static_assert(offsetof(ConfigBlock, MonoColour) == 849);
static_assert(offsetof(ConfigBlock, StoredCallsign) == 853);
static_assert(offsetof(ConfigBlock, SaveDirectory) == 870);
static_assert(offsetof(ConfigBlock, LoadDirectory) == 1126);

// OptionFlags bits.
namespace opt {
inline constexpr uint16_t FreeRun    = 1u << 2;
inline constexpr uint16_t GrayScale  = 1u << 3;
inline constexpr uint16_t VisDetect  = 1u << 4;
inline constexpr uint16_t ScopeB     = 1u << 5;
inline constexpr uint16_t ShowDir    = 1u << 6;
inline constexpr uint16_t ModSpeaker = 1u << 7;
inline constexpr uint16_t ModTxD     = 1u << 8;
inline constexpr uint16_t PttRts     = 1u << 9;
inline constexpr uint16_t ScopeA     = 1u << 10;
inline constexpr uint16_t FastSave   = 1u << 11;
inline constexpr uint16_t AutoSave   = 1u << 12;
inline constexpr int SaveFormatShift = 13;  // bits 13-15: 0..7
}  // namespace opt

// Save formats (OptionFlags bits 13-15).
enum class SaveFormat : uint8_t {
    JpgLow    = 0,
    JpgMedium = 1,
    JpgHigh   = 2,
    CmpLow    = 3,
    CmpMedium = 4,
    CmpHigh   = 5,
    Bmp24     = 6,
    Tiff24    = 7,
};

// The settings every Part reads and changes while the station runs; compared
// back against the block at exit.
struct LiveSettings {
    uint16_t DemodulatorPort = 0;
    uint16_t InterruptLine   = 0;
    uint16_t SpareCounter    = 0;
    uint16_t PictureCounter  = 0;
    uint16_t CurrentMode     = 0;  // a design mode, or a PD mode (core/pd_modes.h)
    uint16_t DesignMode      = 0;  // the design mode the block keeps while a PD mode is current
    uint16_t OptionFlags     = 0;
    uint16_t SaveDrive       = 0;
    uint16_t LoadDrive       = 0;
    char SaveDirectory[256]  = {};
    char LoadDirectory[256]  = {};
    uint8_t ColourArea[50]   = {};  // SelectedColourSet followed by ColourSets
    char MonoColour[4]       = {};
};

struct ConfigState {
    ConfigBlock block{};
    LiveSettings live{};
    bool callsign_entered = false;  // a non-empty login entry makes the exit store the block
    std::string path;               // file the block was loaded from and is stored to
    bool store_failed = false;      // the last store could not write the file
};

// What a failed store shows; start-up points it at the DISK - ERROR popup.
// Unset, the message goes to standard error.
struct ConfigHooks {
    void (*store_failed)() = nullptr;
};
extern ConfigHooks g_config_hooks;

// The one instance; reset with ResetConfigState().
extern ConfigState g_config;
void ResetConfigState();

// Index-safe readings of fields that a hostile mode_def.cfg may hold out of range.
uint16_t CurrentModeIndex();            // CurrentMode, or 0 when it is 27 or more (a PD mode too)
const ModeRecord& CurrentModeRecord();  // ModeTable[CurrentModeIndex()]; a PD mode's own record
const char* ModeName(int mode);         // the 15-character name; mode out of range gives mode 0's

// Mode-name table: 27 texts of exactly 15 characters.
extern const char kModeNames[kModeCount][16];

// VisCodeTable: 10 bytes per mode; byte 0 is the VIS byte the transmitter sends.
extern const uint8_t kVisCodeTable[kModeCount][10];

const ConfigBlock& DefaultImage();  // the default image with the corrected mode table
// The mode table as first measured on the design's PC (27 records), the
// source the shipped default is derived from.
const ModeRecord* MeasuredModeTable();

enum class LoadResult : uint8_t { DefaultsTaken = 0, FileTaken = 1 };
LoadResult LoadConfiguration();  // mode_def.cfg in the current directory
LoadResult LoadConfigurationFrom(const char* path);
// The command-line tools' choice: the named file (false when it cannot be read
// whole), else mode_def.cfg of the current directory when there is one, else
// the default image.
bool LoadToolConfiguration(const std::string& path);
void TakeLiveCopies();
bool StoreIfChanged();      // true when the block was stored
bool StoreConfiguration();  // false (after the DISK - ERROR popup) on failure
void ResetModeTable();
void ResetSettings();

// MonoColour and ColourSets as the station uses them, whatever the file holds:
// a MonoColour character other than "+", "-", "0".."9" becomes the default's
// character at its place, byte 3 is 0; a colour set's foreground character
// outside those becomes "0", a background that is not three digits "___".
void SaneMonoColour(const char* stored, char* mono);   // 4 bytes each
void SaneColourSets(const char* stored, char* sets);   // 48 bytes each

// StoredCallsign at most 6 characters, always terminated (callsign: 7 bytes or more),
// keeping only letters and digits, upper-cased.
void StoredCallsignTo(char* callsign);
void SetStoredCallsign(const char* callsign);

}  // namespace core
