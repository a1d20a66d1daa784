// The mode selection window: list drawing, cursor, keys and hand-overs.
#include "tx/mode_window.h"

#include <algorithm>

#include "controls/function_keys.h"
#include "core/config.h"
#include "core/main_loop.h"
#include "platform/keyboard.h"
#include "ui/popup.h"
#include "ui/text.h"
#include "ui/video.h"
#include "ui/widgets.h"

namespace tx {

// Runs the pop-up list in which the operator picks a transmit mode. ModeWindow saves the screen
// area, draws the list and loops on keys, passing extended codes to ExtendedKey and Enter to
// EnterSelection. The shared g_mode_window keeps the selected entry, the first visible entry, the
// row where the cursor frame was last drawn and the saved area. Whichever way the window ends,
// CloseModeWindow must run once to put the screen back, and a key pushed back around that call
// tells the next reader what to do.
ModeWindowState g_mode_window;
void ResetModeWindow() { g_mode_window = ModeWindowState{}; }

namespace {

constexpr int kEscape = 27;
constexpr int kEnter = 13;
constexpr int kTab = 9;

// The lines are separated by NUL characters and the last one ends with the literal's own, so the
// count of 8 that ShowHelp passes must match the lines here.
constexpr char kHelpLines[] =
    "         MODE HELP WINDOW         \0"
    " Use up/down keys to select mode  \0"
    " Use return key to enter new mode \0"
    "----------------------------------\0"
    "   ROBOT is a trade mark of the   \0"
    "     Robot Resarch Inc, USA.      \0"
    "   See more info in NORMS_E.DOC   \0"
    "    Press any key to continue..   ";

ui::ButtonRecord ModeButton(uint8_t style, int16_t scheme) {
    ui::ButtonRecord b;
    b.x = 5;
    b.y = 31;
    b.width = 68;
    b.height = 22;
    b.style = style;
    b.bevel = 2;
    b.scheme = scheme;
    b.labelDx = 12;
    b.labelDy = 4;
    b.label = "Mode ";
    return b;
}

ui::FrameRecord CursorFrame(int row, uint8_t style) {
    ui::FrameRecord f;
    f.x = 10;
    // Rows count from the top visible line, so row 2 gives 61 + 26 = 87. DrawRow places its text 3
    // pixels lower with the same spacing of 13, and the two must change together.
    f.y = static_cast<int16_t>(61 + 13 * row);
    f.width = 110;
    f.height = 13;
    f.style = style;
    f.bevel = 1;
    return f;
}

ui::FrameRecord ListFrame(uint8_t style) {
    ui::FrameRecord f;
    f.x = 5;
    f.y = 56;
    f.width = 120;
    f.height = 90;
    f.style = style;
    f.bevel = 2;
    return f;
}

int CurrentMode() { return core::g_config.live.CurrentMode; }

// The list entry of a station mode number, -1 when the list does not offer it.
int EntryOfMode(int mode) {
    // Design modes come first under their own numbers and PD modes follow, so PD mode 2 is entry
    // kDesignListCount + 2. ListEntryMode goes the other way.
    if (mode >= 0 && mode < kDesignListCount) return mode;
    const int pd = mode >= 0 ? core::PdOfMode(static_cast<uint16_t>(mode)) : -1;
    return pd >= 0 ? kDesignListCount + pd : -1;
}

void DrawRow(int entry, int scheme) {
    const int row = entry - g_mode_window.first;
    // Entries scrolled out of view are ignored, as is the -1 for a mode not in the list, so
    // callers need not test for either.
    if (entry < 0 || row < 0 || row >= kModeListRows) return;
    ui::TextCursor = ui::TextPoint{13, static_cast<uint16_t>(64 + 13 * row)};
    ui::DrawText(core::StationModeName(ListEntryMode(entry)), ui::kSmallFont, scheme);
}

void DrawList() {
    for (int i = 0; i < kModeListRows; ++i) {
        const int entry = g_mode_window.first + i;
        DrawRow(entry, entry == EntryOfMode(CurrentMode()) ? 4 : 3);
    }
}

void DrawCursor() {
    // cursor_drawn is a screen row, not a list entry, so the old frame is found again even after
    // the list has scrolled under it. The caller must first bring the selection into view.
    if (g_mode_window.cursor_drawn >= 0) ui::DrawFrame(CursorFrame(g_mode_window.cursor_drawn, ui::kFrameFaint));
    g_mode_window.cursor_drawn = g_mode_window.selection - g_mode_window.first;
    ui::DrawFrame(CursorFrame(g_mode_window.cursor_drawn, ui::kFrameSunken));
}

void SetFreeRun(bool on) {
    uint16_t& flags = core::g_config.live.OptionFlags;
    if (on) {
        ui::DrawLamp(3, 32, 255, 32);
        ui::LampState[3].store(1);
        flags = static_cast<uint16_t>(flags | core::opt::FreeRun);
    } else {
        ui::DrawLamp(3, 32, 80, 32);
        ui::LampState[3].store(0);
        flags = static_cast<uint16_t>(flags & ~core::opt::FreeRun);
    }
}

void EnterSelection() {
    ModeWindowState& w = g_mode_window;
    core::LiveSettings& live = core::g_config.live;
    // The old mode loses its highlight before CurrentMode changes, since its entry is looked up
    // from that setting.
    DrawRow(EntryOfMode(CurrentMode()), 3);
    const uint16_t mode = ListEntryMode(w.selection);
    // mode_def.cfg goes on holding the design mode a PD choice replaced.
    if (live.CurrentMode < core::kModeCount) live.DesignMode = live.CurrentMode;
    live.CurrentMode = mode;
    ui::TextCursor = ui::TextPoint{61, 10};
    ui::DrawText(core::StationModeName(mode), ui::kLabelFont, 1);
    DrawRow(w.selection, 4);
    // The record is read after CurrentMode is set, so it belongs to the new mode. Free-run then
    // follows that mode, and a mode that does not force it switches it off even if the operator
    // had turned it on.
    const bool force = core::CurrentModeRecord().ForceFreeRun != 0;
    const bool free_run = (core::g_config.live.OptionFlags & core::opt::FreeRun) != 0;
    if (force && !free_run) SetFreeRun(true);
    if (!force && free_run) SetFreeRun(false);
    // The pushed-back Escape makes ModeWindow close the window when it reads its next key.
    platform::PushBackKey(kEscape);
}

void ShowHelp() {
    ui::OpenPopup(kHelpLines, 26, 54, 8);
    // An extended key arrives as two reads, and its second half must be consumed too or it would
    // act on the list.
    if (platform::ReadKey() == 0) platform::ReadKey();
    ui::ClosePopup();
}

enum class Outcome : uint8_t { Stay, Closed };

Outcome ExtendedKey(int code) {
    ModeWindowState& w = g_mode_window;
    switch (code) {
        case 80: w.selection = std::min(w.selection + 1, kModeListCount - 1); break;
        case 72: if (w.selection > 0) --w.selection; break;
        case 71: case 73:
            w.selection = 0;
            w.first = 0;
            DrawList();
            break;
        case 81:
            // PgDn: the PD page's top, and from there the list's end.
            if (w.selection < kDesignListCount) {
                w.selection = kDesignListCount;
                w.first = kDesignListCount;
                DrawList();
                break;
            }
            [[fallthrough]];
        case 79:
            w.selection = kModeListCount - 1;
            w.first = kModeListCount - kModeListRows;
            DrawList();
            break;
        case 77:
            // Once the window is closed, the function must return without reaching DrawCursor,
            // which would paint a frame over the restored screen.
            CloseModeWindow();
            platform::PushBackKey('L');
            return Outcome::Closed;
        case 68: ShowHelp(); break;
        default: {
            const int f = core::FilterExtendedKey(code);
            if (f & core::kFunctionKeyBit) {
                controls::handleFunctionKey(code);
                // When the function key calls for a repaint, the window gives way and leaves 'm'
                // as the next key.
                if (f & core::kRepaintBit) {
                    CloseModeWindow();
                    platform::PushBackKey('m');
                    return Outcome::Closed;
                }
            }
            break;
        }
    }
    // One line of scrolling is enough because Up and Down move the selection by one, while the
    // page keys set the first visible entry themselves.
    if (w.selection < w.first) {
        --w.first;
        DrawList();
    } else if (w.selection >= w.first + kModeListRows) {
        ++w.first;
        DrawList();
    }
    DrawCursor();
    return Outcome::Stay;
}

}  // namespace

// An entry outside the list falls back to mode 0.
uint16_t ListEntryMode(int entry) {
    if (entry >= kDesignListCount && entry < kModeListCount) return core::PdStationMode(entry - kDesignListCount);
    return static_cast<uint16_t>(entry >= 0 && entry < kDesignListCount ? entry : 0);
}

void ModeWindow() {
    ModeWindowState& w = g_mode_window;
    // The state outlives the window, so the last position returns at the next opening and is first
    // forced into the list's range.
    w.selection = std::clamp(w.selection, 0, kModeListCount - 1);
    w.first = std::clamp(w.first, 0, kModeListCount - kModeListRows);
    ui::DrawButton(ModeButton(0x82, 1));
    w.area = ui::SaveArea(5, 56, 125, 147);
    ui::FillRect(5, 56, 125, 146, 128, 128, 128);
    ui::DrawFrame(ListFrame(ui::kFrameSunken));
    // With -1 DrawCursor has no old frame to erase on the freshly filled list.
    w.cursor_drawn = -1;
    DrawList();
    DrawCursor();
    for (;;) {
        int key = platform::ReadKey();
        if (key == kEscape) {
            CloseModeWindow();
            return;
        }
        if (key == kEnter) {
            EnterSelection();
        } else if (key == 0) {
            if (ExtendedKey(platform::ReadKey()) == Outcome::Closed) return;
            if (platform::BreakFlag.load() != 0) {
                CloseModeWindow();
                return;
            }
            continue;
        }
        // Tab acts as the letter 'l', and 'M' does nothing because this window is already open.
        if (key == kTab) key = 'l';
        if (key != 'M' && key != 'm') {
            // A result of 1 means the letter leads elsewhere, so the window closes first. Letters
            // that are not handed off, apart from 'R', act while the list stays open.
            if (core::MenuLetterHandOff(key) == 1) {
                CloseModeWindow();
                return;
            }
            if (key == 'R' || key == 'r') {
                platform::PushBackKey(key);
                CloseModeWindow();
                return;
            }
            core::LetterAction(key);
        }
    }
}

// The saved area goes back last, after the frames and rows have been drawn over, and the handle is
// then set to 0xFFFF so that no old area stays recorded.
void CloseModeWindow() {
    ModeWindowState& w = g_mode_window;
    ui::DrawButton(ModeButton(0x84, 0));
    ui::DrawFrame(ListFrame(ui::kFrameFaint));
    if (w.cursor_drawn >= 0) ui::DrawFrame(CursorFrame(w.cursor_drawn, ui::kFrameFaint));
    w.cursor_drawn = -1;
    for (int i = 0; i < kModeListRows; ++i) {
        ui::TextCursor = ui::TextPoint{13, static_cast<uint16_t>(64 + 13 * i)};
        ui::DrawText("               ", ui::kSmallFont, 3);
    }
    ui::RestoreArea(w.area);
    w.area = 0xFFFF;
}

}  // namespace tx
