// Loading picture files through the imaging kit into a picture window (or an
// icon file through the icon row writer): the fit into 319 x 256, the grey
// margins, the row placement, and the error windows of a failed load. Rows go
// through RowBuffer; the display pump runs once per group of rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace store {

// The fitted size of a w x h picture in the 319 x 256 picture area (both >= 1).
struct FittedSize {
    uint32_t width = 0;
    uint32_t height = 0;
};
FittedSize FitPicture(uint32_t w, uint32_t h);
// Top margin of a picture h rows high: min(256 - h, 13) below 256, else 0.
int TopMargin(uint32_t h);

// Target -1: the screen window whose left column is x (0 TX, 321 RX).
// Any other target is an open icon file; its rows go to the icon row writer.
inline constexpr int kScreenTarget = -1;
// Row writer for icon targets: row (0..255) of 319 pixels in RowBuffer.
using IconRowWriterFn = void (*)(int row, int file, int count);
void SetIconRowWriter(IconRowWriterFn writer);
// Puts 319 pixels of RowBuffer as window row (0..255) of the target: screen
// row 182 + row from column x, or the icon row writer for an icon file.
void PutTargetRow(int target, int x, int row);

// 1 when the picture was loaded, else 0 after its error window:
// "Error at opening the image", "Image format is not supported",
// "Memory allocation error", "Bad image format" (at 177, 54).
int LoadWithKit(const char* path, int target, int x);

// The simple entry for the transmitter tool and --tx-picture: loads path into
// window 0 (TX, column 0) or 1 (RX, column 321) of the screen. Returns 1 on
// success; on failure 0, with the message in *error when error is not null.
// The error window is shown as LoadWithKit shows it.
int LoadPictureFile(const char* path, int window, std::string* error);

// The picture at path fitted into width x height (scaled up or down, the
// aspect kept, centred on grey 128) as R, G, B bytes, row by row: the PD
// modes' full-size pictures. 1 on success; 0 with the message in *error.
int LoadPictureFitted(const char* path, uint32_t width, uint32_t height, std::vector<uint8_t>* rgb,
                      std::string* error);

// The text of the last load error ("" after a success).
const std::string& LastLoadError();

// Error windows of the store go through this hook (tests record them;
// nullptr restores the toolkit's ErrorWindow).
using ErrorWindowFn = void (*)(const char* message, int x, int y);
void SetErrorWindowHook(ErrorWindowFn hook);
ErrorWindowFn GetErrorWindowHook();
void ShowStoreError(const char* message, int x, int y);
// A failed write: "zumir: cannot write PATH: REASON" on standard error, and the
// window's message with the system's reason where it fits.
void ShowWriteError(const char* message, const char* path, int x, int y);

}  // namespace store
