// The emulated VESA BIOS: controller block with the "VESA" signature and
// the mode list, mode information blocks in the standard VBE layout, and
// mode switches that lay out the surface and open or close the display.
#include "platform/video_bios.h"

#include <cstring>

#include "platform/display.h"
#include "platform/surface.h"

namespace platform {

// Answers mode queries and mode switches from one global table that each query reads afresh, so a
// changed flag or entry shows in the next answer. The controller block lists the table's mode
// numbers. The mode information and the mode switch look the number up in the same table and
// derive the pixel layout through the same helper, so the reported colour masks match the surface
// that gets laid out. The current mode is recorded only once a switch has succeeded.
VideoBiosTable g_video_bios = DefaultVideoBios();

namespace {

// The largest table, eight modes, fills bytes 34 to 49 and its end mark bytes 50 and 51, well
// inside the 256.
constexpr int kModeListOffset = 34;  // inside the block's reserved area

// Stores the low byte first whatever the host's byte order, so 0x0102 becomes 02 01; bits above
// the sixteenth are dropped.
void Put16(uint8_t* block, int offset, uint32_t value) {
    block[offset]     = static_cast<uint8_t>(value & 0xFFu);
    block[offset + 1] = static_cast<uint8_t>((value >> 8) & 0xFFu);
}

// Bounds the count by the array's size, so a replaced table with too large a mode_count is not
// read past its end. The first of two equal mode numbers wins, and the result points into the live
// table.
const VesaModeEntry* FindMode(uint16_t mode) {
    const uint8_t count = g_video_bios.mode_count <= g_video_bios.modes.size()
                              ? g_video_bios.mode_count
                              : static_cast<uint8_t>(g_video_bios.modes.size());
    for (uint8_t i = 0; i < count; ++i) {
        if (g_video_bios.modes[i].mode == mode) return &g_video_bios.modes[i];
    }
    return nullptr;
}

// Modes 272 and 273 are settled by number whatever their depth says; for other modes 24 bits gives
// BGR24 and any other depth BGRX32.
PixelLayout LayoutFor(const VesaModeEntry& entry) {
    if (entry.mode == 272) return PixelLayout::RGB555;
    if (entry.mode == 273) return PixelLayout::RGB565;
    return entry.bits_per_pixel == 24 ? PixelLayout::BGR24 : PixelLayout::BGRX32;
}

// Depths round up to whole bytes: 15 bits take 2.
uint8_t BytesFor(const VesaModeEntry& entry) {
    return static_cast<uint8_t>(entry.bits_per_pixel <= 16   ? 2
                                : entry.bits_per_pixel == 24 ? 3
                                                             : 4);
}

}  // namespace

VideoBiosTable DefaultVideoBios(uint8_t bits_274) {
    VideoBiosTable table;
    table.modes[0]                = VesaModeEntry{};
    table.modes[0].mode           = 272;
    table.modes[0].bits_per_pixel = 15;
    table.modes[1]                = VesaModeEntry{};
    table.modes[1].mode           = 273;
    table.modes[1].bits_per_pixel = 16;
    table.modes[2]                = VesaModeEntry{};
    table.modes[2].mode           = 274;
    table.modes[2].bits_per_pixel = bits_274 == 24 ? 24 : 32;
    table.mode_count              = 3;
    return table;
}

// Replaces the whole table, so failure flags and the current mode go back to their defaults too;
// the display is not touched.
void ResetVideoBios(uint8_t bits_274) {
    g_video_bios = DefaultVideoBios(bits_274);
}

uint16_t VbeControllerInfo(uint8_t block[256]) {
    if (!g_video_bios.present) return kVbeFailed;
    std::memset(block, 0, 256);
    std::memcpy(block, g_video_bios.signature.data(), 4);
    Put16(block, 4, g_video_bios.version);
    Put16(block, 14, kModeListOffset);  // offset of the list, segment 0
    Put16(block, 16, 0);
    Put16(block, 18, 32);  // 64 KB blocks of video memory: 2 MB
    const uint8_t count = g_video_bios.mode_count <= g_video_bios.modes.size()
                              ? g_video_bios.mode_count
                              : static_cast<uint8_t>(g_video_bios.modes.size());
    int offset          = kModeListOffset;
    // With the default table the modes land at 34, 36 and 38, which leaves offset at 40 for the
    // end mark 0xFFFF.
    for (uint8_t i = 0; i < count; ++i, offset += 2)
        Put16(block, offset, g_video_bios.modes[i].mode);
    Put16(block, offset, 0xFFFF);
    return kVbeOk;
}

uint16_t VbeModeInfo(uint16_t mode, uint8_t block[256]) {
    if (!g_video_bios.present) return kVbeFailed;
    const VesaModeEntry* entry = FindMode(mode);
    // Only this call looks at info_fails: such a mode is still listed and can still be set.
    if (entry == nullptr || entry->info_fails) return kVbeFailed;
    std::memset(block, 0, 256);
    Put16(block, 0, 0x009B);  // supported, colour, graphics, linear buffer available
    block[2] = entry->win_a_attributes;
    block[3] = entry->win_b_attributes;
    Put16(block, 4, entry->granularity_kb);
    Put16(block, 6, entry->window_kb);
    Put16(block, 8, entry->win_a_segment);
    Put16(block, 10, entry->win_b_segment);
    // Bytes per scan line; the product must stay below 65,536, since Put16 keeps 16 bits.
    Put16(block, 16, static_cast<uint32_t>(kSurfaceWidth) * BytesFor(*entry));
    Put16(block, 18, kSurfaceWidth);
    Put16(block, 20, kSurfaceHeight);
    block[22] = 8;
    block[23] = 16;
    block[24] = 1;
    block[25] = entry->bits_per_pixel;
    block[26] = 1;
    block[27] = 6;  // direct colour
    switch (LayoutFor(*entry)) {
        case PixelLayout::RGB555:
            // Bytes 31 to 38 are pairs of field width and lowest bit, for red, green, blue and the
            // spare bits. Here red is 5 bits from bit 10, so full red is 0x7C00, and bit 15 is
            // spare.
            block[31] = 5;
            block[32] = 10;
            block[33] = 5;
            block[34] = 5;
            block[35] = 5;
            block[36] = 0;
            block[37] = 1;
            block[38] = 15;
            break;
        case PixelLayout::RGB565:
            block[31] = 5;
            block[32] = 11;
            block[33] = 6;
            block[34] = 5;
            block[35] = 5;
            block[36] = 0;
            break;
        case PixelLayout::BGR24:
        case PixelLayout::BGRX32:
            block[31] = 8;
            block[32] = 16;
            block[33] = 8;
            block[34] = 8;
            block[35] = 8;
            block[36] = 0;
            // Only 32-bit pixels have a spare fourth byte; at 24 bits the pair stays zero from the
            // memset.
            if (entry->bits_per_pixel == 32) {
                block[37] = 8;
                block[38] = 24;
            }
            break;
    }
    return kVbeOk;
}

uint16_t VbeSetMode(uint16_t mode) {
    if (!g_video_bios.present || g_video_bios.set_mode_fails) return kVbeFailed;
    // Text mode needs no table entry, so it is accepted even when mode_count is 0.
    if (mode == kTextMode) {
        DisplayClose();
        g_video_bios.current_mode = mode;
        return kVbeOk;
    }
    const VesaModeEntry* entry = FindMode(mode);
    if (entry == nullptr) return kVbeFailed;
    // An unknown mode has returned by now with the display untouched. Closing comes before the
    // layout change, so the pixel format does not change under an open display.
    DisplayClose();
    SetSurfaceLayout(LayoutFor(*entry));
    if (!DisplayOpen()) return kVbeFailed;
    g_video_bios.current_mode = mode;
    return kVbeOk;
}

// The caller's variable is written only on success, and the pointer must not be null.
uint16_t VbeGetMode(uint16_t* mode) {
    if (!g_video_bios.present || g_video_bios.get_mode_fails) return kVbeFailed;
    *mode = g_video_bios.current_mode;
    return kVbeOk;
}

uint16_t VbeSetBank(uint8_t window, uint16_t bank) {
    // The surface is linear: a bank select changes nothing.
    (void)bank;
    // Windows 0 and 1 are the two that a mode entry describes.
    return window <= 1 ? kVbeOk : kVbeFailed;
}

}  // namespace platform
