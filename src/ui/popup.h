// Saved screen areas (in the extended-memory store, last in first out),
// the one saved outline (in ordinary memory), and pop-up windows drawn from
// a line block: equal-length zero-terminated lines, line 0 the title, lines
// beginning with "-" separators.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ui {

inline constexpr uint16_t kNoArea = 0xFFFF;
inline constexpr int kSaveAreaDepth = 4;

struct SavedRect {
    uint16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct PopupState {
    std::array<SavedRect, kSaveAreaDepth> stack{};
    int depth = 0;
    int overflow = 0;   // saves refused beyond the depth, still to be restored
    uint16_t popup_handle = kNoArea;   // save handle of the popup opened last
    bool popup_open = false;
    bool outline_kept = false;
    SavedRect outline{};
    uint8_t* outline_buffer = nullptr;   // from the conventional-memory allocator
};
extern PopupState g_popup;
void ResetPopupState();   // g_popup = PopupState{}

// Handle of the block holding the area, or 0xFFFF when the store refused.
uint16_t SaveArea(int x1, int y1, int x2, int y2);
// Puts the area back and frees its block; 0xFFFF paints the rectangle grey.
void RestoreArea(uint16_t handle);

// 0, or 1 when no memory was available (RestoreOutline then does nothing).
int SaveOutline(int x1, int y1, int x2, int y2);
void RestoreOutline();

// Size of the pop-up of a line block of n lines: x..x+width by y..y+height.
struct PopupSize {
    int width = 0;
    int height = 0;
};
PopupSize PopupExtent(const char* block, int n);
// Start of line i of a line block.
const char* PopupLine(const char* block, int i);

void OpenPopup(const char* block, int x, int y, int n);
void ClosePopup();

}  // namespace ui
