// The station's own reader of Kodak Photo CD image packs: the Base/4 image
// (384 x 256, luminance and two chroma channels) converted to RGB, thinned
// to 352 x 243 and shown as 319 x 243 below 13 grey rows.
#pragma once

#include <cstdint>

namespace store {

inline constexpr uint32_t kPcdSignatureOffset = 0x800;
inline constexpr uint32_t kPcdBase4Offset = 0xB800;
inline constexpr uint32_t kPcdChunkBytes = 1152;
inline constexpr uint32_t kPcdChunks = 128;
inline constexpr uint32_t kPcdMinimumBytes = kPcdBase4Offset + kPcdChunks * kPcdChunkBytes;

struct PcdRgb {
    uint8_t red, green, blue;
};
// One pixel from its luminance and the chroma pair it shares.
PcdRgb PcdPixel(uint8_t y, uint8_t c1, uint8_t c2);
// Source column (0..383) of shown column k (0..318) and the window row
// (13..255) of source row s (0..255), or -1 for a dropped row.
int PcdSourceColumn(int k);
int PcdWindowRow(int s);

// Target -1: the screen window at column x (0 TX, 321 RX); another target is
// an icon file reached through the icon row writer. 1 after a complete
// picture; 0 after an error window at (177, 54): "File could not be opened",
// "File to small" (also for a file that ends before its last chunk),
// "Not Kodak-Photo-CD Format". Nothing is drawn before the whole file is known
// to be there.
int ReadPhotoCd(const char* path, int target, int x);

}  // namespace store
