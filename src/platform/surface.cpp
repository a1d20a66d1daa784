// Screen memory of 640 x 480 pixels in the layout of the video mode, and
// the PNG picture of it (through the imaging kit), each pixel unpacked with
// zero low bits so that golden pictures are exact.
#include "platform/surface.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dosfs.h"
#include "platform/imaging.h"

namespace platform {
namespace {

struct SurfaceState {
    PixelLayout layout      = PixelLayout::RGB565;
    uint8_t bytes_per_pixel = 2;
};

SurfaceState g_surface;
// Large enough for the widest layout; static so no allocation can fail.
uint8_t g_pixels[kSurfaceWidth * kSurfaceHeight * 4];

uint8_t BytesFor(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::RGB555:
        case PixelLayout::RGB565:
            return 2;
        case PixelLayout::BGR24:
            return 3;
        case PixelLayout::BGRX32:
            return 4;
    }
    return 2;
}

}  // namespace

void SetSurfaceLayout(PixelLayout layout) {
    g_surface = SurfaceState{layout, BytesFor(layout)};
    std::memset(g_pixels, 0, sizeof g_pixels);
}

PixelLayout SurfaceLayout() {
    return g_surface.layout;
}
uint8_t SurfaceBytesPerPixel() {
    return g_surface.bytes_per_pixel;
}
uint32_t SurfacePitch() {
    return static_cast<uint32_t>(kSurfaceWidth) * g_surface.bytes_per_pixel;
}
uint8_t* SurfacePixels() {
    return g_pixels;
}

uint32_t SurfaceRgb(int x, int y) {
    if (x < 0 || x >= kSurfaceWidth || y < 0 || y >= kSurfaceHeight) return 0;
    const uint8_t* p = g_pixels + static_cast<size_t>(y) * SurfacePitch() +
                       static_cast<size_t>(x) * g_surface.bytes_per_pixel;
    const uint32_t word = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
    uint32_t r = 0, g = 0, b = 0;
    switch (g_surface.layout) {
        case PixelLayout::RGB555:
            r = (word >> 7) & 0xF8;
            g = (word >> 2) & 0xF8;
            b = (word << 3) & 0xFF;
            break;
        case PixelLayout::RGB565:
            r = (word >> 8) & 0xF8;
            g = (word >> 3) & 0xFC;
            b = (word << 3) & 0xFF;
            break;
        case PixelLayout::BGR24:
        case PixelLayout::BGRX32:
            b = p[0];
            g = p[1];
            r = p[2];
            break;
    }
    return (r << 16) | (g << 8) | b;
}

namespace {

// The screen's rows as the kit's B,G,R rows.
int ScreenRows(void*, uint8_t* bgr, int first, int rows, int stride, int width) {
    for (int r = 0; r < rows; ++r) {
        uint8_t* out = bgr + static_cast<std::ptrdiff_t>(r) * stride;
        for (int x = 0; x < width; ++x) {
            const uint32_t c = SurfaceRgb(x, first + r);
            *out++ = static_cast<uint8_t>(c);
            *out++ = static_cast<uint8_t>(c >> 8);
            *out++ = static_cast<uint8_t>(c >> 16);
        }
    }
    return 0;
}

}  // namespace

bool WriteScreenPng(const char* path) {
    if (path == nullptr || *path == 0) return false;
    const int r = KitSaveAs(path, "PNG", kSurfaceWidth, kSurfaceHeight, kSurfaceHeight, ScreenRows, nullptr);
    if (r == kKitOk) return true;
    std::fprintf(stderr, "Screenshot %s not written: %s\n", path,
                 r == kKitWriteFailed ? DosLastReason().c_str() : "the picture kit failed");
    return false;
}

}  // namespace platform
