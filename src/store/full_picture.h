// A picture larger than the windows (the PD modes' full resolution) written
// through the imaging kit in the save formats.
#pragma once

#include <cstdint>

namespace store {

// rgb: height rows of width x 3 bytes (R, G, B). format: a save format code
// (JPG and CMP at their three qualities, BMP, TIFF) or kPngFormat. The file
// is written under a temporary name and renamed over path. True on success.
bool SaveFullPicture(const char* path, int format, const uint8_t* rgb, int width, int height);

}  // namespace store
