// The mode selection window under the "Mode " menu button: a six-row list of
// the modes 0..23 with a cursor, Enter to make the selection the current
// mode (with the free-run switch it asks for), and the hand-overs to the
// load browser, the menu letters, T, H, R and the function keys.
#pragma once

#include <cstdint>

namespace tx {

inline constexpr int kModeListCount = 24;   // the SC-1 colour modes are not offered
inline constexpr int kModeListRows = 6;

struct ModeWindowState {
    int selection = 0;            // kept between openings
    int first = 0;                // first visible mode
    int cursor_drawn = -1;        // row of the cursor frame on screen, -1 none
    uint16_t area = 0xFFFF;       // saved screen under the window
};
extern ModeWindowState g_mode_window;
void ResetModeWindow();

void ModeWindow();
void CloseModeWindow();

}  // namespace tx
