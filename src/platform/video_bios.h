// Emulated VESA video BIOS: answers the VBE calls 4F00h (controller info
// with the mode list), 4F01h (mode information), 4F02h/4F03h (set and get
// mode) and 4F05h (bank select) from a table that tests may replace.
// Setting a graphics mode chooses the surface layout and opens the display.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

inline constexpr uint16_t kVbeOk     = 0x004F;
inline constexpr uint16_t kVbeFailed = 0x014F;
inline constexpr uint16_t kTextMode  = 3;

struct VesaModeEntry {
    uint16_t mode            = 0;
    uint8_t bits_per_pixel   = 16;
    uint8_t win_a_attributes = 0x07;  // bit 0 supported, 1 readable, 2 writable
    uint8_t win_b_attributes = 0x00;
    uint16_t win_a_segment   = 0xA000;
    uint16_t win_b_segment   = 0x0000;
    uint16_t granularity_kb  = 64;
    uint16_t window_kb       = 64;
    bool info_fails          = false;  // 4F01h answers with an error
};

struct VideoBiosTable {
    bool present                  = true;  // 4F00h answers at all
    std::array<char, 4> signature = {'V', 'E', 'S', 'A'};
    uint16_t version              = 0x0102;
    std::array<VesaModeEntry, 8> modes{};  // in mode-list order
    uint8_t mode_count    = 0;
    bool get_mode_fails   = false;  // 4F03h
    bool set_mode_fails   = false;  // 4F02h
    uint16_t current_mode = kTextMode;
};

extern VideoBiosTable g_video_bios;
// The default table: 272 (15 bits), 273 (16 bits), 274 (bits_274: 24 or 32).
VideoBiosTable DefaultVideoBios(uint8_t bits_274 = 32);
void ResetVideoBios(uint8_t bits_274 = 32);

// The mode list sits inside the 256-byte controller block; the far pointer at
// offset 14 holds its offset into the block (segment 0).
uint16_t VbeControllerInfo(uint8_t block[256]);           // 4F00h
uint16_t VbeModeInfo(uint16_t mode, uint8_t block[256]);  // 4F01h, standard layout
uint16_t VbeSetMode(uint16_t mode);                       // 4F02h
uint16_t VbeGetMode(uint16_t* mode);                      // 4F03h
uint16_t VbeSetBank(uint8_t window, uint16_t bank);       // 4F05h (no effect)

}  // namespace platform
