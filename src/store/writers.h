// The station's own picture writers: uncompressed 24-bit BMP (319 x 256,
// 245814 bytes) and TIFF (245184 bytes) of a picture window or a stack
// picture, and the converter from screen rows to red, green, blue bytes.
#pragma once

#include <cstdint>

namespace store {

// Source -1: the screen window (window 0 TX from column 0, 1 RX from column 321,
// screen rows 182-437). Another source is read through the icon row reader.
inline constexpr int kScreenSource = -1;
using IconRowReaderFn = void (*)(int row, int source, int count);
// nullptr: a source is a stack PictureBlock handle read from extended memory.
void SetIconRowReader(IconRowReaderFn reader);

// The icon row reader reports a failed read (after its own message): the
// writer then drops its file without a second message and returns 0.
void SetSourceReadFailed();
bool SourceReadFailed();
void ClearSourceReadFailed();

// Fetches picture row (0..255) of 319 pixels into RowBuffer from the source.
void ReadSourceRow(int row, int source, int window);
// Unpacks count pixels of RowBuffer into blue, green, red bytes.
void RowBufferToBgr(uint8_t* bgr, int count);

inline constexpr uint32_t kBmpPictureBytes = 245814;
inline constexpr uint32_t kTiffPictureBytes = 245184;
inline constexpr uint32_t kScreenBmpBytes = 921654;

// 1 on success; 0 after "Could not create data file" or "File write error"
// (BMP) / "Error: Writing to file" (TIFF) at (247, 54). The file is written
// under a temporary name and replaces path only when complete.
int WriteBmpPicture(const char* path, int source, int window);
int WriteTiffPicture(const char* path, int source, int window);

// The 54-byte BMP header for a 24-bit bottom-up picture.
void MakeBmpHeader(uint8_t* header, uint32_t width, uint32_t height, uint32_t row_bytes);

}  // namespace store
