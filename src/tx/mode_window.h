// The mode selection window under the "Mode " menu button: a six-row list of
// the modes 0..23 followed by the seven PD modes (their page, reached by
// scrolling on or by PgDn), with a cursor, Enter to make the selection the
// current mode (with the free-run switch it asks for), and the hand-overs to
// the load browser, the menu letters, T, H, R and the function keys.
#pragma once

#include <cstdint>

#include "core/pd_modes.h"

namespace tx {

inline constexpr int kDesignListCount = 24;  // the SC-1 colour modes are not offered
inline constexpr int kModeListCount = kDesignListCount + core::kPdModeCount;
inline constexpr int kModeListRows = 6;

// The station mode number of a list entry (the PD modes after mode 23).
uint16_t ListEntryMode(int entry);

struct ModeWindowState {
    int selection = 0;            // list entry, kept between openings
    int first = 0;                // first visible entry
    int cursor_drawn = -1;        // row of the cursor frame on screen, -1 none
    uint16_t area = 0xFFFF;       // saved screen under the window
};
extern ModeWindowState g_mode_window;
void ResetModeWindow();

void ModeWindow();
void CloseModeWindow();

}  // namespace tx
