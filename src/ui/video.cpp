// Video surface and pixel primitives: the mode detection over the video
// BIOS, the mode switch, and pixels, lines, rectangles and row spans in the
// 15-bit, 16-bit and 24-bit (3 or 4 bytes) formats on the linear surface.
// Takes colours as 8-bit R, G, B; hands rows on through RowBuffer.
#include "ui/video.h"

#include <algorithm>
#include <cstring>

#include "platform/surface.h"
#include "platform/video_bios.h"

namespace ui {

// Keeps one global description of the screen and draws through it. DetectVideoMode chooses a mode
// and records its layout, SetVideoMode switches to it, and UseVideoMode does without the
// detection; a successful switch leaves g_video and g_format in step with the surface, which the
// primitives rely on. Drawing calls clip to the screen, pack the colour once with PackColour and
// store it at the address from PixelAt. Rows travel between the screen and the shared RowBuffer,
// so a row must be used before the next call overwrites it.
VideoState g_video;
uint8_t RowBuffer[kRowBufferBytes];

namespace {

enum class Format : uint8_t { Rgb555, Rgb565, Bgr24, Bgrx32 };

// BytesPerPixel cannot replace this: Rgb555 and Rgb565 both take 2 bytes but pack differently.
// Change it together with g_video.BytesPerPixel.
Format g_format = Format::Rgb565;
// Span of one packed colour, built once per FillRect or DrawHLine.
uint8_t g_span[kRowBufferBytes];

// The byte count matters only outside modes 272 and 273: mode 274 gives Bgr24 for 3 bytes and
// Bgrx32 for any other count.
Format FormatOf(uint16_t mode, uint8_t bytes_per_pixel) {
    if (mode == 272) return Format::Rgb555;
    if (mode == 273) return Format::Rgb565;
    return bytes_per_pixel == 3 ? Format::Bgr24 : Format::Bgrx32;
}

platform::PixelLayout LayoutOf(Format format) {
    switch (format) {
        case Format::Rgb555:
            return platform::PixelLayout::RGB555;
        case Format::Rgb565:
            return platform::PixelLayout::RGB565;
        case Format::Bgr24:
            return platform::PixelLayout::BGR24;
        case Format::Bgrx32:
            return platform::PixelLayout::BGRX32;
    }
    return platform::PixelLayout::RGB565;
}

// Little-endian, so bytes 0x12, 0x01 give 0x0112 = 274. The caller keeps offset + 1 inside the
// block.
uint16_t Get16(const uint8_t* block, int offset) {
    return static_cast<uint16_t>(block[offset] | (block[offset + 1] << 8));
}

// Clips a span of row y to the screen; false when nothing is left.
bool ClipSpan(int y, int* x, int* n) {
    if (y < 0 || y >= kScreenHeight || *n <= 0) return false;
    // The part left of the screen comes off the count: x = -3, n = 10 becomes x = 0, n = 7.
    if (*x < 0) {
        *n += *x;
        *x = 0;
    }
    *n = std::min(*n, kScreenWidth - *x);
    // A start past the right edge ends here too: x = 650 leaves a count of at most -10.
    return *n > 0;
}

// Needs a position already on the screen, as nothing is checked here. The pitch comes from the
// surface, so rows may be longer than their pixels: with pitch 1280 and 2 bytes, (10, 2) lies at 2
// * 1280 + 20 = 2580.
uint8_t* PixelAt(int x, int y) {
    return platform::SurfacePixels() + static_cast<size_t>(y) * platform::SurfacePitch() +
           static_cast<size_t>(x) * g_video.BytesPerPixel;
}

bool OnScreen(int x, int y) {
    return x >= 0 && x < kScreenWidth && y >= 0 && y < kScreenHeight;
}

// Stores a packed value; in 4-byte mode the pad byte is left alone.
void StorePacked(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    // In the 2-byte formats a third byte would spill into the next pixel.
    if (g_video.BytesPerPixel >= 3) p[2] = static_cast<uint8_t>(value >> 16);
}

// Writes one packed pixel into a row in screen format, pad byte 0.
void StoreRowPixel(uint8_t* p, uint32_t value) {
    StorePacked(p, value);
    if (g_video.BytesPerPixel == 4) p[3] = 0;
}

// Fills g_span with n copies of the colour in row format.
void BuildSpan(int n, uint8_t r, uint8_t g, uint8_t b) {
    const uint32_t value = PackColour(r, g, b);
    const int bpp        = g_video.BytesPerPixel;
    // The first pixel is stored even before n is looked at, so n must lie between 1 and 640, which
    // ClipSpan guarantees for FillRect.
    StoreRowPixel(g_span, value);
    // Doubling copies: log2(n) memcpy calls.
    int filled = 1;
    while (filled < n) {
        // A chunk never exceeds what is already filled, so source and target do not overlap. For n
        // = 10 the filled count runs 1, 2, 4, 8, and the last chunk is 2.
        const int chunk = std::min(filled, n - filled);
        std::memcpy(g_span + filled * bpp, g_span, static_cast<size_t>(chunk * bpp));
        filled += chunk;
    }
}

void CopyToScreen(const uint8_t* source, int y, int x, int n) {
    if (source == nullptr) return;
    int first         = x;
    // Capping before the clip keeps skipped + count within 640 pixels, so the read stays inside
    // one row: x = -2, n = 700 copies source pixels 2 to 639 to columns 0 to 637.
    int count         = std::min(n, kScreenWidth);
    const int skipped = first < 0 ? -first : 0;
    if (!ClipSpan(y, &first, &count)) return;
    std::memcpy(PixelAt(first, y), source + skipped * g_video.BytesPerPixel,
                static_cast<size_t>(count) * g_video.BytesPerPixel);
}

}  // namespace

// Surface layout, format and the default 2 bytes per pixel are reset together, because pixel
// addresses and packing depend on all three agreeing.
void ResetVideoState() {
    g_video  = VideoState{};
    g_format = Format::Rgb565;
    platform::SetSurfaceLayout(platform::PixelLayout::RGB565);
}

// Fills g_video but does not switch the screen. A return of 1 can leave the new values in g_video,
// so the caller must go by the result.
int DetectVideoMode(uint16_t requested_mode) {
    uint8_t block[256] = {};
    if (platform::VbeControllerInfo(block) != platform::kVbeOk) return 0;
    if (std::memcmp(block, "VESA", 4) != 0 && std::memcmp(block, "vesa", 4) != 0) return 0;

    uint16_t selected           = 0;
    // The mode list is given as a real-mode far pointer, offset first and segment after it.
    const uint16_t list_offset  = Get16(block, 14);
    const uint16_t list_segment = Get16(block, 16);
    // Only a list inside the block can be read; anything else lists nothing.
    if (list_segment == 0) {
        // Testing offset + 1 keeps both bytes of an entry inside the block and ends a list that
        // has no 0xFFFF terminator.
        for (int offset = list_offset; offset + 1 < 256; offset += 2) {
            const uint16_t entry = Get16(block, offset);
            if (entry == 0xFFFF) break;
            if (requested_mode != 0) {
                if (entry == requested_mode) {
                    selected = entry;
                    break;
                }
            } else if (entry == 274) {
                // With no mode requested, 274 wins at once, while 273 and 272 only raise the
                // choice so far: a list of 273, 272 keeps 273, and a later 274 replaces it.
                selected = 274;
                break;
            } else if ((entry == 273 || entry == 272) && entry > selected) {
                selected = entry;
            }
        }
    }
    if (selected == 0) return requested_mode != 0 ? 2 : 0;

    uint8_t info[256] = {};
    if (platform::VbeModeInfo(selected, info) != platform::kVbeOk) return 0;
    // Starts as the mode number; the checks below turn it into 1 but carry on, so the remaining
    // fields are still recorded.
    int result                = selected;
    g_video.SelectedVesaMode  = selected;
    // The BIOS gives granularity and window size in kilobytes: 64 becomes 65536 bytes.
    g_video.granularity_bytes = static_cast<uint32_t>(Get16(info, 4)) * 1024u;
    g_video.window_bytes      = static_cast<uint32_t>(Get16(info, 6)) * 1024u;
    g_video.BytesPerScanLine  = Get16(info, 16);
    g_video.XResolution       = Get16(info, 18);
    g_video.YResolution       = Get16(info, 20);

    // Mode number and reported depth must agree. Mode 272 accepts 15 or 16 bits, as both occupy 2
    // bytes; on a mismatch BytesPerPixel keeps its earlier value.
    const uint8_t bits = info[25];
    if (selected == 274 && bits == 32) {
        g_video.BytesPerPixel = 4;
    } else if (selected == 274 && bits == 24) {
        g_video.BytesPerPixel = 3;
    } else if (selected == 273 && bits == 16) {
        g_video.BytesPerPixel = 2;
    } else if (selected == 272 && (bits == 15 || bits == 16)) {
        g_video.BytesPerPixel = 2;
    } else {
        result = 1;
    }

    const uint8_t win_a  = info[2];
    const uint8_t win_b  = info[3];
    const uint16_t seg_a = Get16(info, 8);
    const uint16_t seg_b = Get16(info, 10);
    // Attribute bit 0 says the window exists, bit 1 that it can be read, bit 2 that it can be
    // written; a value of 7 has all three.
    const auto writable  = [](uint8_t attr) { return (attr & 0x01) != 0 && (attr & 0x04) != 0; };
    const auto readable  = [](uint8_t attr) { return (attr & 0x02) != 0; };
    g_video.write_window = 255;
    g_video.read_window  = 255;
    if (writable(win_a)) {
        // Window A is preferred for writing. Reading may go through the other window only if it
        // has the same segment, because g_video holds a single window_segment.
        g_video.write_window   = 0;
        g_video.window_segment = seg_a;
        if (readable(win_a)) {
            g_video.read_window = 0;
        } else if (readable(win_b)) {
            if (seg_b == seg_a)
                g_video.read_window = 1;
            else
                result = 1;
        }
    } else if (writable(win_b)) {
        g_video.write_window   = 1;
        g_video.window_segment = seg_b;
        if (readable(win_b)) {
            g_video.read_window = 1;
        } else if (readable(win_a)) {
            if (seg_a == seg_b)
                g_video.read_window = 0;
            else
                result = 1;
        }
    } else {
        result = 1;
    }
    return result;
}

int SetVideoMode(uint16_t mode) {
    uint16_t previous = 0;
    // The current mode must be read before the switch, or RestoreVideoMode would have nothing to
    // return to. On either failure the format and byte counts stay as they were.
    if (platform::VbeGetMode(&previous) != platform::kVbeOk) return 1;
    g_video.PreviousMode = previous;
    if (platform::VbeSetMode(mode) != platform::kVbeOk) return 2;
    // The surface's layout is what the BIOS set; the primitives follow it,
    // so no offset can leave the screen memory whatever the mode reported.
    g_video.SelectedVesaMode = mode;
    g_video.BytesPerPixel    = platform::SurfaceBytesPerPixel();
    g_video.BytesPerScanLine = platform::SurfacePitch();
    g_format                 = FormatOf(mode, g_video.BytesPerPixel);
    // 255 means no window was found, so there is no bank to set; otherwise the window starts at
    // bank 0.
    if (g_video.write_window != 255) platform::VbeSetBank(g_video.write_window, 0);
    if (g_video.read_window != 255) platform::VbeSetBank(g_video.read_window, 0);
    return 0;
}

void RestoreVideoMode() {
    // A PreviousMode of 0 counts as nothing saved and leads to the text mode.
    platform::VbeSetMode(g_video.PreviousMode != 0 ? g_video.PreviousMode : platform::kTextMode);
}

void UseVideoMode(uint16_t mode, uint8_t bytes_per_pixel) {
    const Format format = FormatOf(mode, bytes_per_pixel);
    // The layout has to be set before the byte count and pitch are read back, since those are
    // taken from the surface and not from the argument.
    platform::SetSurfaceLayout(LayoutOf(format));
    g_video.SelectedVesaMode = mode;
    g_video.BytesPerPixel    = platform::SurfaceBytesPerPixel();
    g_video.BytesPerScanLine = platform::SurfacePitch();
    g_format                 = format;
}

// Low bits are cut off, not rounded. In Rgb565 the colour 80, 80, 140 packs as 0x5000 | 0x0280 |
// 0x0011 = 0x5291.
uint32_t PackColour(uint8_t r, uint8_t g, uint8_t b) {
    switch (g_format) {
        case Format::Rgb555:
            return (static_cast<uint32_t>(r & 0xF8) << 7) | (static_cast<uint32_t>(g >> 3) << 5) |
                   static_cast<uint32_t>(b >> 3);
        case Format::Rgb565:
            return (static_cast<uint32_t>(r & 0xF8) << 8) | (static_cast<uint32_t>(g >> 2) << 5) |
                   static_cast<uint32_t>(b >> 3);
        case Format::Bgr24:
        case Format::Bgrx32:
            // Bytes B, G, R in memory order.
            return static_cast<uint32_t>(b) | (static_cast<uint32_t>(g) << 8) |
                   (static_cast<uint32_t>(r) << 16);
    }
    return 0;
}

// Reverses PackColour apart from the lost bits: 0x5291 in Rgb565 comes back as 80, 80, 136, where
// the blue was 140.
uint32_t UnpackPixel(const uint8_t* p) {
    if (g_format == Format::Bgr24 || g_format == Format::Bgrx32) {
        return (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
    }
    const uint32_t word = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
    uint32_t r = 0, g = 0, b = 0;
    if (g_format == Format::Rgb555) {
        r = (word >> 7) & 0xF8;
        g = (word >> 2) & 0xF8;
        b = (word << 3) & 0xFF;
    } else {
        r = (word >> 8) & 0xF8;
        g = (word >> 3) & 0xFC;
        b = (word << 3) & 0xFF;
    }
    return (r << 16) | (g << 8) | b;
}

void PutPixel(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    if (!OnScreen(x, y)) return;
    StorePacked(PixelAt(x, y), PackColour(r, g, b));
}

uint32_t GetPixel(int x, int y) {
    // The 0 for a position off the screen cannot be told from a black pixel.
    if (!OnScreen(x, y)) return 0;
    return UnpackPixel(PixelAt(x, y));
}

void DrawHLine(int x1, int x2, int y, uint8_t r, uint8_t g, uint8_t b) {
    FillRect(x1, y, x2, y, r, g, b);
}

// Both ends are included, and y1 greater than y2 draws nothing. Unlike FillRect, it leaves the pad
// byte of 4-byte pixels untouched.
void DrawVLine(int x, int y1, int y2, uint8_t r, uint8_t g, uint8_t b) {
    if (x < 0 || x >= kScreenWidth) return;
    const uint32_t value = PackColour(r, g, b);
    const int first      = std::max(y1, 0);
    const int last       = std::min(y2, kScreenHeight - 1);
    for (int y = first; y <= last; ++y) StorePacked(PixelAt(x, y), value);
}

void FillRect(int x1, int y1, int x2, int y2, uint8_t r, uint8_t g, uint8_t b) {
    int x = x1;
    int n = x2 - x1 + 1;
    // Row 0 is on the screen, so this call clips the columns alone; the rows are clipped below. A
    // reversed x1 and x2 gives a count of zero or less and draws nothing.
    if (!ClipSpan(0, &x, &n)) return;
    const int first = std::max(y1, 0);
    const int last  = std::min(y2, kScreenHeight - 1);
    if (first > last) return;
    BuildSpan(n, r, g, b);
    const size_t bytes = static_cast<size_t>(n) * g_video.BytesPerPixel;
    for (int y = first; y <= last; ++y) std::memcpy(PixelAt(x, y), g_span, bytes);
}

void ClearScreen(uint8_t level) {
    FillRect(0, 0, kScreenWidth - 1, kScreenHeight - 1, level, level, level);
}

void ReadRow(int y, int x, int n) {
    int first         = x;
    int count         = std::min(n, kScreenWidth);
    // RowBuffer pixel 0 stands for column x even when x is negative: x = -2, n = 5 fills buffer
    // pixels 2 to 4 from columns 0 to 2, and pixels 0 and 1 keep their old contents.
    const int skipped = first < 0 ? -first : 0;
    if (!ClipSpan(y, &first, &count)) return;
    std::memcpy(RowBuffer + skipped * g_video.BytesPerPixel, PixelAt(first, y),
                static_cast<size_t>(count) * g_video.BytesPerPixel);
}

void WriteRow(int y, int x, int n) {
    CopyToScreen(RowBuffer, y, x, n);
}

void WriteRowFrom(const uint8_t* source, int y, int x, int n) {
    CopyToScreen(source, y, x, n);
}

// The index advances even when the pixel does not fit, so callers can chain calls without
// checking: in a 3-byte mode index 2558 stores nothing and returns 2561.
int AppendRowColour(int byte_index, uint8_t r, uint8_t g, uint8_t b) {
    const int bpp = g_video.BytesPerPixel;
    if (byte_index >= 0 && byte_index + bpp <= kRowBufferBytes) {
        StoreRowPixel(RowBuffer + byte_index, PackColour(r, g, b));
    }
    return byte_index + bpp;
}

void RgbToRow(const uint8_t* bgr, int first_pixel, int count) {
    if (bgr == nullptr || first_pixel < 0) return;
    const int bpp    = g_video.BytesPerPixel;
    // The limit follows the buffer, not the screen: 1280 pixels at 2 bytes, 853 at 3, 640 at 4.
    count            = std::min(count, kRowBufferBytes / bpp);
    const uint8_t* s = bgr + 3 * static_cast<size_t>(first_pixel);
    uint8_t* d       = RowBuffer;
    switch (g_format) {
        case Format::Bgr24:
            // A negative count would turn into a huge size in the cast, hence the test.
            if (count > 0) std::memcpy(d, s, static_cast<size_t>(count) * 3);
            return;
        case Format::Bgrx32:
            for (int i = 0; i < count; ++i, s += 3, d += 4) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                d[3] = 0;
            }
            return;
        case Format::Rgb555:
        case Format::Rgb565: {
            const bool is555 = g_format == Format::Rgb555;
            for (int i = 0; i < count; ++i, s += 3, d += 2) {
                // Gives the same word as PackColour, but with the format chosen once per row; s[2]
                // is red because the source runs B, G, R.
                const uint32_t word = is555 ? (static_cast<uint32_t>(s[2] >> 3) << 10) |
                                                  (static_cast<uint32_t>(s[1] >> 3) << 5) |
                                                  static_cast<uint32_t>(s[0] >> 3)
                                            : (static_cast<uint32_t>(s[2] >> 3) << 11) |
                                                  (static_cast<uint32_t>(s[1] >> 2) << 5) |
                                                  static_cast<uint32_t>(s[0] >> 3);
                d[0]                = static_cast<uint8_t>(word);
                d[1]                = static_cast<uint8_t>(word >> 8);
            }
            return;
        }
    }
}

void RowToRgb(uint8_t* bgr, int first_pixel, int count) {
    if (bgr == nullptr || first_pixel < 0) return;
    const int bpp    = g_video.BytesPerPixel;
    count            = std::min(count, kRowBufferBytes / bpp);
    const uint8_t* s = RowBuffer;
    uint8_t* d       = bgr + 3 * static_cast<size_t>(first_pixel);
    if (g_format == Format::Bgr24) {
        if (count > 0) std::memcpy(d, s, static_cast<size_t>(count) * 3);
        return;
    }
    for (int i = 0; i < count; ++i, s += bpp, d += 3) {
        // The unpacked value has blue in its low byte, so writing from the low byte up gives B, G,
        // R. From the 16-bit formats the lost low bits come back as zero.
        const uint32_t c = UnpackPixel(s);
        d[0]             = static_cast<uint8_t>(c);
        d[1]             = static_cast<uint8_t>(c >> 8);
        d[2]             = static_cast<uint8_t>(c >> 16);
    }
}

}  // namespace ui
