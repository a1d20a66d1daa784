// Video surface and pixel primitives: the 640 x 480 screen in one of the
// pixel formats fixed at start-up, single pixels, lines, rectangles, row
// spans through the shared RowBuffer, and the detection of the video mode.
// Colours are 8-bit red, green, blue; rectangles include both corners.
// Callers keep to the screen; whatever lies outside it is dropped, never
// written outside the screen memory.
#pragma once

#include <cstdint>

namespace ui {

inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 480;

struct VideoState {
    uint16_t SelectedVesaMode = 0;   // 272, 273 or 274
    uint8_t BytesPerPixel = 2;       // 2, 3 or 4
    uint32_t BytesPerScanLine = 1280;
    uint16_t XResolution = 640;
    uint16_t YResolution = 480;
    uint16_t PreviousMode = 0;
    uint8_t write_window = 255;      // 0 = A, 1 = B, 255 = none
    uint8_t read_window = 255;
    uint32_t granularity_bytes = 65536;
    uint32_t window_bytes = 65536;
    uint16_t window_segment = 0xA000;
};

extern VideoState g_video;
void ResetVideoState();

// 272, 273 or 274; 0 no usable BIOS or mode; 1 unusable organisation;
// 2 a requested mode that is not listed.
int DetectVideoMode(uint16_t requested_mode);
int SetVideoMode(uint16_t mode);   // 0 ok, 1 current mode unreadable, 2 set failed
void RestoreVideoMode();
// Tests and tools: put the surface into a mode without the BIOS dialogue.
void UseVideoMode(uint16_t mode, uint8_t bytes_per_pixel);

void PutPixel(int x, int y, uint8_t r, uint8_t g, uint8_t b);
uint32_t GetPixel(int x, int y);   // 0x00RRGGBB, missing low bits zero
void DrawHLine(int x1, int x2, int y, uint8_t r, uint8_t g, uint8_t b);
void DrawVLine(int x, int y1, int y2, uint8_t r, uint8_t g, uint8_t b);
void FillRect(int x1, int y1, int x2, int y2, uint8_t r, uint8_t g, uint8_t b);
void ClearScreen(uint8_t level);

// One screen row in screen format, 640 pixels of up to 4 bytes.
inline constexpr int kRowBufferBytes = 640 * 4;
extern uint8_t RowBuffer[kRowBufferBytes];

void ReadRow(int y, int x, int n);
void WriteRow(int y, int x, int n);
void WriteRowFrom(const uint8_t* source, int y, int x, int n);
int AppendRowColour(int byte_index, uint8_t r, uint8_t g, uint8_t b);
// Source pixels first_pixel.. (B, G, R bytes) -> RowBuffer pixels 0..count-1.
void RgbToRow(const uint8_t* bgr, int first_pixel, int count);
// RowBuffer pixels 0..count-1 -> B, G, R bytes at bgr + 3 x first_pixel.
void RowToRgb(uint8_t* bgr, int first_pixel, int count);

// Packing and unpacking in the current format, for code that builds rows itself.
uint32_t PackColour(uint8_t r, uint8_t g, uint8_t b);          // the stored value
uint32_t UnpackPixel(const uint8_t* pixel);                     // 0x00RRGGBB

}  // namespace ui
