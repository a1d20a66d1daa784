// The 640 x 480 screen memory in the layout of the chosen video mode
// (RGB555, RGB565, B,G,R in 3 bytes or B,G,R,pad in 4), as a plain pointer
// and pitch, and a PNG picture of it with each pixel unpacked as GetPixel does.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr int kSurfaceWidth  = 640;
inline constexpr int kSurfaceHeight = 480;

enum class PixelLayout : uint8_t { RGB555, RGB565, BGR24, BGRX32 };

void SetSurfaceLayout(PixelLayout layout);  // clears the surface to black
PixelLayout SurfaceLayout();
uint8_t SurfaceBytesPerPixel();
uint32_t SurfacePitch();   // 640 x bytes per pixel
uint8_t* SurfacePixels();  // row y starts at y x pitch
// The pixel at (x, y) as 0x00RRGGBB, missing low bits zero.
uint32_t SurfaceRgb(int x, int y);

// Writes the screen as a 640 x 480 RGB PNG; false (and a message on standard
// error) when the file cannot be written. Replaces the file only when whole.
bool WriteScreenPng(const char* path);

}  // namespace platform
