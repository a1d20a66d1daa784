// What the icon strip's cells do: the SELECTION WINDOW menu and its Ctrl
// shortcuts, copies between cells and windows (full size, or half size at a
// chosen place), loading a picture file into a cell, saving a cell's picture
// in a picture format, deleting a cell, and the row writer and reader the
// browsers use for icon files.
#pragma once

#include <bitset>
#include <cstdint>

#include "platform/dosfs.h"

namespace store {

// RunIconAction codes (row x 256 + column of the menu).
inline constexpr int kIconToTx = 0, kIconToRx = 1, kHalfIconToTx = 256, kHalfIconToRx = 257;
inline constexpr int kTxToIcon = 512, kRxToIcon = 513, kLoadIcon = 768, kSaveIcon = 769;
inline constexpr int kDeleteIcon = 1024, kDeleteIconAsking = 1026;

enum class IconSource : uint8_t { File = 0, Block = 1 };

// Loader and saver state.
struct IconIoState {
    uint32_t icon_offset = 4;
    uint32_t picture_offset = 0;
    bool error = false;
    bool written = false;
    std::bitset<256> rows{};                 // picture rows the writer put in place
    IconSource source = IconSource::File;
    platform::AtomicFile* target = nullptr;  // the icon file being loaded
};
extern IconIoState g_icon_io;

// The whole size of an icon file for p bytes per pixel: 4 + 83 755 x p.
uint32_t IconFileBytes(uint32_t p);
std::string IconFilePath(int n);     // ICON_nn.IMG in the start-up directory

// Enter and the Ctrl shortcuts on the selected cell (the strip's action hook).
void IconActionKey(int key, bool extended);
void RunIconAction(int code);

void IconToWindow(bool half, int x);
void ShowBlockInWindow(uint16_t block, int x);
void WindowToIcon(int x);
void LoadIcon();
void SaveIcon();
void DeleteIcon();

// The browsers' row writer and reader for icon files (RowBuffer, count 319).
void IconRowWriter(int row, int file, int count);
void IconRowReader(int row, int source, int count);

}  // namespace store
