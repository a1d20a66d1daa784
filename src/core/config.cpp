// Configuration block: the built-in default image (the design's measured mode
// table corrected by one main calibration), the mode names and VIS codes,
// loading mode_def.cfg, the live copies and storing the block back safely.
// Takes the file and the live settings; hands on g_config to every subsystem.
#include "core/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "controls/calibration.h"
#include "core/pd_modes.h"
#include "core/state.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/home_path.h"

namespace core {

ConfigState g_config{};
ConfigHooks g_config_hooks{};

void ResetConfigState() {
    g_config = ConfigState{};
}

namespace {

// The mode table as first measured on the design's own PC, whose timer ran about
// 140 ppm slow. It is the source of the shipped default, which is this table
// after one main calibration (mode 0, 35 pixels of slant, shorter); see
// ShippedModeTable below.
// PixelTime, PixelSplit, TickTime, LineCount, LastPixel, ModeType, HalfWidth,
// SyncTicks, PorchTick, SyncMinCount, ForceFreeRun, PeriodOffset, SyncPhaseGain,
// RxStartPhase, RxStartPosition, RxRestartOffset, RxLineElements,
// SeparatorTicks, HalfChroma, DoubleGreen, SyncWidth, SyncFromFiltered
// clang-format off
constexpr ModeRecord kMeasuredModeTable[kModeCount] = {
    {1100, 240, 1050, 256, 319, 4, 0, 12, 12,  5, 1,  0,  0, 4,   2, 0,  957,  0, 0, 0,  9, 1},  //  0 " M1 col Martin "
    {1101,  85, 1050, 256, 160, 4, 1, 12, 12,  5, 1,  0,  0, 4,   2, 0,  480,  0, 0, 0,  9, 1},  //  1 " M2 col Martin "
    {1100, 240, 1050, 128, 319, 4, 0, 12, 12,  5, 1,  0,  0, 4,   2, 0,  957,  0, 0, 0,  9, 1},  //  2 " M3 col Martin "
    {1101,  85, 1050, 128, 160, 4, 1, 12, 12,  5, 1,  0,  0, 4,   2, 0,  480,  0, 0, 0,  9, 1},  //  3 " M4 col Martin "
    { 833, 101,  823, 128, 160, 1, 1, 25, 21,  8, 0,  0, 80, 6, 182, 3,  160,  0, 0, 0, 12, 1},  //  4 " 8s b/w SC-1   "
    { 830,  13,  836, 128, 319, 1, 0, 29, 23,  7, 0, 38, 80, 6, 343, 4,  319,  0, 0, 0, 14, 1},  //  5 "16s b/w SC-1   "
    { 830,  13,  836, 256, 319, 1, 0, 29, 23,  7, 0, 38, 80, 6, 342, 5,  319,  0, 0, 0, 14, 1},  //  6 "32s b/w SC-1   "
    { 879, 150,  837, 128, 319, 3, 0, 15, 15,  5, 1, 30,  0, 6, 332, 0,  638,  0, 1, 0, 12, 0},  //  7 "30s col SC-2   "
    { 879, 150,  837, 256, 319, 3, 0, 15, 15,  5, 1, 30,  0, 6, 332, 0,  638,  0, 1, 0, 12, 0},  //  8 "60s col SC-2   "
    { 879, 192,  854, 256, 319, 3, 0, 15, 15,  5, 1, 33,  0, 6, 332, 0, 1276,  0, 0, 1, 12, 0},  //  9 "120 col SC-2   "
    {1759, 216,  837, 256, 319, 3, 0, 16, 16,  5, 1,  6,  0, 3,   1, 0,  957,  0, 0, 0, 10, 0},  // 10 "180 col SC-2   "
    {1044, 303, 1040, 256, 319, 5, 0, 22, 21,  5, 1,  6,  0, 3,   1, 0,  957,  0, 0, 0, 21, 1},  // 11 " S1 col Scottie"
    {1333, 147, 1040, 256, 160, 5, 1, 22, 21,  5, 1, 23,  0, 3,   0, 0,  480,  0, 0, 0, 12, 1},  // 12 " S2 col Scottie"
    {1044, 303, 1040, 128, 319, 5, 0, 22, 21,  5, 1,  6,  0, 3,   1, 0,  957,  0, 0, 0, 21, 1},  // 13 " S3 col Scottie"
    {1333, 147, 1040, 128, 160, 5, 1, 22, 21,  5, 1, 23,  0, 3,   0, 0,  480,  0, 0, 0, 12, 1},  // 14 " S4 col Scottie"
    {2595, 160, 1040, 256, 319, 5, 0, 22, 21,  5, 1,  0,  0, 3,   1, 0,  957,  0, 0, 0, 11, 0},  // 15 " DX col Scottie"
    { 879, 126,  863, 120, 160, 1, 1, 22, 16,  9, 0, 18, 80, 6, 178, 4,  160,  0, 0, 0, 16, 0},  // 16 " 8s b/w Robot  "
    { 687,  94,  689, 120, 319, 1, 0, 28, 19, 12, 0, 44, 80, 6, 338, 6,  319,  0, 0, 0, 19, 0},  // 17 "12s b/w Robot  "
    { 659,  11,  670, 240, 319, 1, 0, 42, 32, 20, 0, 18, 80, 6, 351, 7,  319,  0, 0, 0, 33, 0},  // 18 "24s b/w Robot  "
    {1034,  76, 1034, 240, 319, 1, 0, 27, 21, 11, 0,  0, 80, 6, 338, 3,  319,  0, 0, 0, 18, 0},  // 19 "36s b/w Robot  "
    { 876, 160,  878, 121, 160, 6, 1, 22, 16,  9, 0, 25, 80, 6, 178, 1,  250, 11, 0, 0, 12, 1},  // 20 "12s col Robot  "
    { 688, 120,  691, 121, 319, 7, 0, 29, 20, 11, 0, 40, 80, 6, 343, 4,  664, 13, 0, 0, 17, 1},  // 21 "24s col Robot  "
    { 656, 122,  669, 241, 319, 6, 0, 44, 33, 18, 0,  8, 80, 6, 358, 7,  500, 22, 0, 0, 35, 1},  // 22 "36s col Robot  "
    {1030, 151, 1065, 241, 319, 7, 0, 27, 21, 10, 0,  0, 80, 6, 340, 2,  664, 14, 0, 0, 17, 1},  // 23 "72s col Robot  "
    {1100, 244, 1050,   0, 319, 2, 0, 12, 12,  5, 1,  0,  0, 4,   2, 0,  957,  0, 0, 0, 12, 1},  // 24 "24s col SC-1   "
    {1100, 244, 1050,   0, 319, 2, 0, 12, 12,  5, 1,  0,  0, 4,   2, 0,  957,  0, 0, 0, 12, 1},  // 25 "48s col SC-1   "
    { 836, 100,  836,   0, 319, 2, 0, 25, 25,  5, 0,  0,  0, 4,   2, 0,  957,  0, 0, 0, 12, 1},  // 26 "96s col SC-1   "
};
// clang-format on

// The calibration that turns the measured table into the shipped default.
constexpr uint16_t kShippedCalibrationMode  = 0;
constexpr uint32_t kShippedCalibrationSlant = 35;

ConfigBlock MakeDefaultImage() {
    ConfigBlock b{};
    static_assert(sizeof(kMeasuredModeTable) == kModeTableSize);
    std::memcpy(b.ModeTable, kMeasuredModeTable, sizeof(kMeasuredModeTable));
    controls::MainCalibration(b.ModeTable, kShippedCalibrationMode, kShippedCalibrationSlant,
                              controls::Direction::Shorter);
    b.DemodulatorPort   = 0;
    b.InterruptLine     = 0;
    b.SpareCounter      = 1;
    b.PictureCounter    = 1;
    b.CurrentMode       = 0;
    b.OptionFlags       = 0x23DC;
    b.SaveDrive         = 3;
    b.LoadDrive         = 3;
    b.SelectedColourSet = 0;
    std::memcpy(b.ColourSets, "9900099-00099-0___0-9___0-99600-+___0-+909909___", 48);
    std::memcpy(b.MonoColour, "005", 4);
    return b;
}

bool IsLevelCharacter(char c) {
    return c == '+' || c == '-' || (c >= '0' && c <= '9');
}

uint16_t SafeIndex(uint16_t value, uint16_t limit) {
    return value < limit ? value : 0;
}

// Colour-set area of the block as the live copy holds it, with the set index
// made safe.
void BlockColourArea(const ConfigBlock& b, uint8_t* area) {
    uint16_t set = SafeIndex(b.SelectedColourSet, 8);
    std::memcpy(area, &set, 2);
    SaneColourSets(b.ColourSets, reinterpret_cast<char*>(area + 2));
}

void CopyDirectory(char* to, const char* from) {
    std::memcpy(to, from, 256);
    to[255] = '\0';
}

void SetDirectoryDefaults(ConfigBlock& b) {
    std::string dir;
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (!ec) dir = cwd.string();
    if (dir.empty() || dir.size() > 255) {
        const char* home = std::getenv("HOME");
        std::string h    = home != nullptr ? home : "";
        if (h.empty() || h.size() > 255) h = "/";
        // Say the real reason: a deleted or unreadable directory is not a long one.
        const std::string why = ec ? "cannot be used (" + ec.message() + ")" : "is longer than 255 characters";
        const std::string message =
            "\nThe start-up directory " + why + ": pictures are saved"
            "\nto and loaded from " +
            h + "\n";
        platform::ConsoleWrite(message.c_str());
        dir = h;
    }
    std::memset(b.SaveDirectory, 0, sizeof b.SaveDirectory);
    std::memset(b.LoadDirectory, 0, sizeof b.LoadDirectory);
    std::memcpy(b.SaveDirectory, dir.data(), dir.size());
    std::memcpy(b.LoadDirectory, dir.data(), dir.size());
    b.SaveDrive = 3;  // the one drive, C:
    b.LoadDrive = 3;
}

void DefaultStoreFailure() {
    std::fputs(
        "        DISK - ERROR       \n   Current configuration   \n   could not be stored !   \n",
        stderr);
}

// Through the platform's atomic writer: the mode and write permission of the
// file stay, a symbolic link keeps pointing at it, and no fixed temporary name
// exists for anyone to plant a link on.
bool WriteBlockFile(const std::string& path, const ConfigBlock& b) {
    return platform::WriteFileAtomically(path.c_str(), &b, sizeof b) == platform::kDosOk;
}

}  // namespace

const char kModeNames[kModeCount][16] = {
    " M1 col Martin ", " M2 col Martin ", " M3 col Martin ", " M4 col Martin ", " 8s b/w SC-1   ",
    "16s b/w SC-1   ", "32s b/w SC-1   ", "30s col SC-2   ", "60s col SC-2   ", "120 col SC-2   ",
    "180 col SC-2   ", " S1 col Scottie", " S2 col Scottie", " S3 col Scottie", " S4 col Scottie",
    " DX col Scottie", " 8s b/w Robot  ", "12s b/w Robot  ", "24s b/w Robot  ", "36s b/w Robot  ",
    "12s col Robot  ", "24s col Robot  ", "36s col Robot  ", "72s col Robot  ", "24s col SC-1   ",
    "48s col SC-1   ", "96s col SC-1   ",
};

// VIS byte, VisStartSkip, VisBitSamples, VisEntryPhase, VisEntryPosition,
// ToneMinBits, ToneMinSamples (16-bit little-endian), two unused bytes.
// clang-format off
#define VIS_ROW(vis, skip, bits, phase, pos, tbits, tsamples) \
    {vis, skip, bits, phase, pos, tbits, (tsamples) & 0xFF, ((tsamples) >> 8) & 0xFF, 0, 0}
const uint8_t kVisCodeTable[kModeCount][10] = {
    VIS_ROW(0xAC, 10, 65, 4, 15, 8, 550),  //  0
    VIS_ROW(0x28, 10, 65, 4, 15, 6, 422),  //  1
    VIS_ROW(0x24, 10, 65, 4, 15, 8, 550),  //  2
    VIS_ROW(0xA0, 10, 65, 4, 15, 6, 422),  //  3
    VIS_ROW(0x12, 10, 87, 1, 14, 1, 120),  //  4
    VIS_ROW(0x96, 12, 86, 4, 9, 3, 240),  //  5
    VIS_ROW(0x1E, 12, 86, 4, 9, 3, 240),  //  6
    VIS_ROW(0x33, 13, 82, 3, 31, 5, 450),  //  7
    VIS_ROW(0xBB, 13, 82, 3, 29, 8, 700),  //  8
    VIS_ROW(0x3F, 13, 82, 3, 16, 8, 700),  //  9
    VIS_ROW(0xB7, 10, 41, 3, 16, 8, 340),  // 10
    VIS_ROW(0x3C, 8, 68, 4, 15, 8, 580),  // 11
    VIS_ROW(0xB8, 11, 54, 4, 15, 5, 300),  // 12
    VIS_ROW(0xB4, 8, 68, 4, 15, 8, 580),  // 13
    VIS_ROW(0x30, 11, 54, 4, 15, 5, 300),  // 14
    VIS_ROW(0xCC, 12, 28, 4, 15, 8, 240),  // 15
    VIS_ROW(0x82, 10, 83, 4, 10, 9, 700),  // 16
    VIS_ROW(0x06, 10, 104, 4, 11, 9, 880),  // 17
    VIS_ROW(0x0A, 10, 107, 4, 7, 9, 900),  // 18
    VIS_ROW(0x8E, 10, 69, 4, 10, 9, 590),  // 19
    VIS_ROW(0x00, 10, 81, 4, 12, 9, 690),  // 20
    VIS_ROW(0x84, 10, 104, 4, 10, 9, 880),  // 21
    VIS_ROW(0x88, 10, 109, 4, 7, 9, 930),  // 22
    VIS_ROW(0x0C, 10, 69, 4, 11, 9, 590),  // 23
    VIS_ROW(0x00, 10, 65, 4, 15, 9, 550),  // 24
    VIS_ROW(0x00, 10, 65, 4, 15, 9, 550),  // 25
    VIS_ROW(0x00, 10, 65, 4, 15, 9, 550),  // 26
};
#undef VIS_ROW
// clang-format on

const ConfigBlock& DefaultImage() {
    static const ConfigBlock image = MakeDefaultImage();
    return image;
}

const ModeRecord* MeasuredModeTable() {
    return kMeasuredModeTable;
}

uint16_t CurrentModeIndex() {
    return SafeIndex(g_config.live.CurrentMode, kModeCount);
}

const ModeRecord& CurrentModeRecord() {
    const int pd = PdOfMode(g_config.live.CurrentMode);
    if (pd >= 0) {
        static ModeRecord pd_record;
        pd_record = PdModeRecord(pd);
        return pd_record;
    }
    return g_config.block.ModeTable[CurrentModeIndex()];
}

const char* ModeName(int mode) {
    return kModeNames[mode >= 0 && mode < kModeCount ? mode : 0];
}

LoadResult LoadConfigurationFrom(const char* path) {
    g_config.path = path;
    ConfigBlock loaded{};
    std::size_t got = 0;
    if (std::FILE* f = std::fopen(path, "rb")) {
        got = std::fread(&loaded, 1, sizeof loaded, f);
        std::fclose(f);
    }
    if (got < sizeof loaded) {
        g_config.block = DefaultImage();
        SetDirectoryDefaults(g_config.block);
        return LoadResult::DefaultsTaken;
    }
    g_config.block = loaded;
    return LoadResult::FileTaken;
}

LoadResult LoadConfiguration() {
    return LoadConfigurationFrom(platform::HomePath(kConfigFileName).c_str());
}

bool LoadToolConfiguration(const std::string& path) {
    const auto readable = [](const std::string& p) {
        struct stat st {};
        return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), R_OK) == 0;
    };
    if (!path.empty()) return readable(path) && LoadConfigurationFrom(path.c_str()) == LoadResult::FileTaken;
    if (readable(kConfigFileName)) {
        LoadConfiguration();
    } else {
        g_config.block = DefaultImage();
    }
    return true;
}

void TakeLiveCopies() {
    const ConfigBlock& b = g_config.block;
    LiveSettings& l      = g_config.live;
    l.DemodulatorPort    = SafeIndex(b.DemodulatorPort, 8);
    l.InterruptLine      = SafeIndex(b.InterruptLine, 9);
    l.SpareCounter       = b.SpareCounter;
    l.PictureCounter     = b.PictureCounter;
    l.CurrentMode        = SafeIndex(b.CurrentMode, kModeCount);
    l.DesignMode         = l.CurrentMode;
    l.OptionFlags        = b.OptionFlags;
    l.SaveDrive          = b.SaveDrive;
    l.LoadDrive          = b.LoadDrive;
    CopyDirectory(l.SaveDirectory, b.SaveDirectory);
    CopyDirectory(l.LoadDirectory, b.LoadDirectory);
    BlockColourArea(b, l.ColourArea);
    SaneMonoColour(b.MonoColour, l.MonoColour);
}

void SaneMonoColour(const char* stored, char* mono) {
    static constexpr char kDefault[4] = "005";
    for (int i = 0; i < 3; ++i) mono[i] = IsLevelCharacter(stored[i]) ? stored[i] : kDefault[i];
    mono[3] = '\0';
}

void SaneColourSets(const char* stored, char* sets) {
    for (int s = 0; s < 8; ++s) {
        const char* from = stored + 6 * s;
        char* to         = sets + 6 * s;
        for (int i = 0; i < 3; ++i) to[i] = IsLevelCharacter(from[i]) ? from[i] : '0';
        bool digits = true;
        for (int i = 3; i < 6; ++i) digits = digits && from[i] >= '0' && from[i] <= '9';
        for (int i = 3; i < 6; ++i) to[i] = digits ? from[i] : '_';
    }
}

void StoredCallsignTo(char* callsign) {
    // Only what the login window accepts: letters and digits, upper case.
    std::size_t n = 0;
    for (std::size_t i = 0; i < 6 && g_config.block.StoredCallsign[i] != '\0'; ++i) {
        const auto c = static_cast<unsigned char>(g_config.block.StoredCallsign[i]);
        if (c >= 'a' && c <= 'z') callsign[n++] = static_cast<char>(c - 'a' + 'A');
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) callsign[n++] = static_cast<char>(c);
    }
    callsign[n] = '\0';
}

void SetStoredCallsign(const char* callsign) {
    std::memset(g_config.block.StoredCallsign, 0, sizeof g_config.block.StoredCallsign);
    std::size_t n = 0;
    while (n < 6 && callsign[n] != '\0') ++n;
    std::memcpy(g_config.block.StoredCallsign, callsign, n);
}

bool StoreIfChanged() {
    ConfigBlock& b        = g_config.block;
    const LiveSettings& l = g_config.live;
    bool changed          = false;
    // Each field is compared with the block as the run read it (an index out of
    // range counted as 0), so a value the file holds stays unless it changed.
    if (l.DemodulatorPort != SafeIndex(b.DemodulatorPort, 8)) {
        b.DemodulatorPort = l.DemodulatorPort;
        changed           = true;
    }
    if (l.InterruptLine != SafeIndex(b.InterruptLine, 9)) {
        b.InterruptLine = l.InterruptLine;
        changed         = true;
    }
    if (l.PictureCounter != b.PictureCounter || l.SpareCounter != b.SpareCounter) {
        b.PictureCounter = l.PictureCounter;
        b.SpareCounter   = l.SpareCounter;
        changed          = true;
    }
    // mode_def.cfg knows only the design's modes: a PD mode leaves the one it replaced.
    const uint16_t mode = l.CurrentMode < kModeCount ? l.CurrentMode : SafeIndex(l.DesignMode, kModeCount);
    if (mode != SafeIndex(b.CurrentMode, kModeCount)) {
        b.CurrentMode = mode;
        changed       = true;
    }
    if (l.OptionFlags != b.OptionFlags) {
        b.OptionFlags = l.OptionFlags;
        changed       = true;
    }
    if (l.SaveDrive != b.SaveDrive) {
        b.SaveDrive = l.SaveDrive;
        changed     = true;
    }
    if (l.LoadDrive != b.LoadDrive) {
        b.LoadDrive = l.LoadDrive;
        changed     = true;
    }
    if (std::strncmp(l.SaveDirectory, b.SaveDirectory, 255) != 0) {
        std::memcpy(b.SaveDirectory, l.SaveDirectory, 256);
        b.SaveDirectory[255] = '\0';
        changed              = true;
    }
    if (std::strncmp(l.LoadDirectory, b.LoadDirectory, 255) != 0) {
        std::memcpy(b.LoadDirectory, l.LoadDirectory, 256);
        b.LoadDirectory[255] = '\0';
        changed              = true;
    }
    uint8_t area[50];
    BlockColourArea(b, area);
    if (std::memcmp(l.ColourArea, area, 50) != 0) {
        std::memcpy(&b.SelectedColourSet, l.ColourArea, 2);
        std::memcpy(b.ColourSets, l.ColourArea + 2, 48);
        changed = true;
    }
    char mono[4];
    SaneMonoColour(b.MonoColour, mono);
    if (std::memcmp(l.MonoColour, mono, 4) != 0) {
        std::memcpy(b.MonoColour, l.MonoColour, 4);
        changed = true;
    }
    // A callsign typed at the login window is kept even when nothing else changed.
    if (g_config.callsign_entered) changed = true;
    if (!changed) return false;
    return StoreConfiguration();
}

bool StoreConfiguration() {
    const std::string path = g_config.path.empty() ? platform::HomePath(kConfigFileName) : g_config.path;
    g_config.store_failed = !WriteBlockFile(path, g_config.block);
    if (!g_config.store_failed) return true;
    std::fprintf(stderr, "zumir: %s\n", platform::DosWriteErrorText(path).c_str());
    if (g_config_hooks.store_failed != nullptr) {
        g_config_hooks.store_failed();
    } else {
        DefaultStoreFailure();
    }
    return false;
}

void ResetModeTable() {
    std::memcpy(g_config.block.ModeTable, DefaultImage().ModeTable, kModeTableSize);
}

void ResetSettings() {
    const ConfigBlock& d = DefaultImage();
    ConfigBlock& b       = g_config.block;
    LiveSettings& l      = g_config.live;
    b.DemodulatorPort = l.DemodulatorPort = d.DemodulatorPort;
    b.InterruptLine = l.InterruptLine = d.InterruptLine;
    b.CurrentMode = l.CurrentMode = l.DesignMode = d.CurrentMode;
    b.OptionFlags = l.OptionFlags = d.OptionFlags;
    b.PictureCounter = l.PictureCounter = 1;
    b.SpareCounter = l.SpareCounter = 1;
    if (g_program.StartupDirectory[0] != '\0') {
        std::memset(b.SaveDirectory, 0, 256);
        std::memcpy(b.SaveDirectory, g_program.StartupDirectory, 255);
        std::memcpy(b.LoadDirectory, b.SaveDirectory, 256);
        b.SaveDrive = b.LoadDrive = g_program.StartupDrive;
    } else {
        SetDirectoryDefaults(b);
    }
    l.SaveDrive = b.SaveDrive;
    l.LoadDrive = b.LoadDrive;
    CopyDirectory(l.SaveDirectory, b.SaveDirectory);
    CopyDirectory(l.LoadDirectory, b.LoadDirectory);
    StoreConfiguration();
}

}  // namespace core
