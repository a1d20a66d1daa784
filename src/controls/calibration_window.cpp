// The calibration window: the warning for modes other than Martin M1 and
// Scottie S1 (and the notice that a PD mode is not calibrated), the help popup, the red line and its keys, and the stores of
// the corrected or restored mode table. Reads keys directly (it opens only
// at hold); a break closes it and ends the station.
#include "controls/calibration_window.h"

#include <cstring>

#include "controls/calibration.h"
#include "controls/function_keys.h"
#include "core/config.h"
#include "core/exit.h"
#include "core/pd_modes.h"
#include "core/state.h"
#include "platform/keyboard.h"
#include "ui/popup.h"
#include "ui/video.h"

namespace controls {

namespace {

// The line covers screen columns 321 to 638 (321 plus an offset of 0..317) and rows 182 to 437,
// one pixel in each of 256 rows.
constexpr int kLineX   = 321;
constexpr int kLineTop = 182;

// The rows sit in one literal, each ended by \0, and nothing in the text gives their number. The 8
// passed to OpenPopup must change together with the rows here.
constexpr char kWarning[] =
    "          WARNING:         \0"
    "The main calibration should\0"
    "  be done in Martin-M1 or  \0"
    "   in Scottie-S1 mode !    \0"
    " Calibration in this mode  \0"
    "  affects only this mode!  \0"
    " ESC: Exit without calibr. \0"
    " Any other key: do calibr. ";

// A PD mode has no record of its own to correct: its times follow the main
// calibration, which measures a Martin or Scottie picture.
constexpr char kPdNotice[] =
    "          WARNING:         \0"
    "The main calibration should\0"
    "  be done in Martin-M1 or  \0"
    "   in Scottie-S1 mode !    \0"
    " The PD modes follow it.   \0"
    " Press any key ...         ";

constexpr char kCalibrateHelp[] =
    "   Calibrate PC-clock   \0"
    "<-/->     Shift red line\0"
    "Up/Down   Set parallel  \0"
    "Esc       Exit no store \0"
    "Ctrl-Ret  Exit & store  \0"
    "Ctrl-D    Set default   ";

}  // namespace

// The slope is (b - a) / 256 for each row, the same 256 rows the calibration arithmetic divides
// by. With a = 50 and b = 60, row 128 gives 50 + (1280 + 128) / 256 = 55. A steep line ends just
// short of b: from 0 to 317, row 255 gives 316. Rising and falling lines have their own branch
// because the difference is unsigned.
uint16_t LineOffset(uint16_t a, uint16_t b, int i) {
    const uint32_t row = static_cast<uint32_t>(i);
    if (b >= a) return static_cast<uint16_t>(a + ((uint32_t{b} - a) * row + 128u) / 256u);
    return static_cast<uint16_t>(a - ((uint32_t{a} - b) * row + 128u) / 256u);
}

// Each pixel is saved before the red one goes over it, so drawing twice without an erase between
// would save red as background. BytesPerPixel must not exceed the 4 bytes of an entry in under.
// ReadRow takes the row first, PutPixel the column first.
void DrawCalibrationLine(CalibrationLine& line) {
    const std::size_t p = ui::g_video.BytesPerPixel;
    for (int i = 0; i < 256; ++i) {
        const auto n = static_cast<std::size_t>(i);
        line.x[n]    = LineOffset(line.a, line.b, i);
        ui::ReadRow(kLineTop + i, kLineX + line.x[n], 1);
        std::memcpy(line.under[n].data(), ui::RowBuffer, p);
        ui::PutPixel(kLineX + line.x[n], kLineTop + i, 255, 80, 0);
    }
    line.drawn = true;
}

// Works from the stored x offsets, not from a and b, so the right pixels come back even if the
// offsets have changed since the drawing. The drawn flag makes a second call do nothing.
void EraseCalibrationLine(CalibrationLine& line) {
    if (!line.drawn) return;
    for (int i = 0; i < 256; ++i) {
        const auto n = static_cast<std::size_t>(i);
        ui::WriteRowFrom(line.under[n].data(), kLineTop + i, kLineX + line.x[n], 1);
    }
    line.drawn = false;
}

// Codes 27, 10 and 4 are Escape, Ctrl-Return and Ctrl-D. Any other nonzero character is ignored,
// and scan counts only after a 0. A move that would pass a limit returns None, which spares the
// caller a redraw.
CalibrationAction CalibrationKey(CalibrationLine& line, int key, int scan) {
    if (key == 27) return CalibrationAction::Leave;
    if (key == 10) return CalibrationAction::Correct;
    if (key == 4) return CalibrationAction::Reset;
    if (key != 0) return CalibrationAction::None;
    uint16_t& a = line.a;
    uint16_t& b = line.b;
    switch (scan) {
        case 75:
            // Both ends must have room, or neither moves. With a = 0 and b = 10 the key is
            // refused; moving b alone would change the slant, and a would wrap to 65535.
            if (a == 0 || b == 0) return CalibrationAction::None;
            --a;
            --b;
            break;
        case 77:
            if (a >= kLineMax || b >= kLineMax) return CalibrationAction::None;
            ++a;
            ++b;
            break;
        // Up and Down move the bottom end only, so they alone change b - a. A bottom right of the
        // top later makes the correction Longer, one left of it Shorter.
        case 72:
            if (b >= kLineMax) return CalibrationAction::None;
            ++b;
            break;
        case 80:
            if (b == 0) return CalibrationAction::None;
            --b;
            break;
        case 71:
            // Both ends get one value, so this key and the next also drop any slant set so far.
            a = b = 2;
            break;
        case 79:
            a = b = kLineMax;
            break;
        default:
            return CalibrationAction::None;
    }
    return CalibrationAction::Moved;
}

// The path is PD notice, then the warning for other modes, then the line and its key loop, and
// last the store. Each way out switches the F1 button highlight off again, and a break is looked
// at after each wait for a key.
void RunClockCalibration() {
    HighlightFunctionButton(0, true);
    if (core::PdOfMode(core::g_config.live.CurrentMode) >= 0) {
        ui::OpenPopup(kPdNotice, 0, 324, 6);
        const int key = platform::ReadKey();
        // A 0 announces a second byte. It is read here so that it is not taken for a key of its
        // own later; after a break no further read is made.
        if (key == 0 && core::BreakFlag.load() == 0) platform::ReadKey();
        ui::ClosePopup();
        HighlightFunctionButton(0, false);
        if (core::BreakFlag.load() != 0) core::ExitProgram();
        return;
    }
    const uint16_t mode = core::CurrentModeIndex();
    // The same two modes for which CorrectTiming runs the main calibration; the two tests must
    // agree, or the warning would be false.
    if (mode != 0 && mode != 11) {
        ui::OpenPopup(kWarning, 0, 324, 8);
        const int key = platform::ReadKey();
        if (key == 0 && core::BreakFlag.load() == 0) platform::ReadKey();
        ui::ClosePopup();
        if (core::BreakFlag.load() != 0) {
            HighlightFunctionButton(0, false);
            core::ExitProgram();
        }
        if (key == 27) {
            HighlightFunctionButton(0, false);
            return;
        }
    }
    ui::OpenPopup(kCalibrateHelp, 0, 348, 6);
    CalibrationLine line;
    DrawCalibrationLine(line);
    CalibrationAction action = CalibrationAction::None;
    while (action != CalibrationAction::Leave && action != CalibrationAction::Correct &&
           action != CalibrationAction::Reset) {
        const int key  = platform::ReadKey();
        const int scan = key == 0 && core::BreakFlag.load() == 0 ? platform::ReadKey() : 0;
        if (core::BreakFlag.load() != 0) break;
        // The key works on a copy, and only a and b are taken over from it. The original keeps the
        // x offsets and saved pixels of the line still on the screen, which the erase needs.
        CalibrationLine next = line;
        action               = CalibrationKey(next, key, scan);
        if (action == CalibrationAction::Moved) {
            EraseCalibrationLine(line);
            line.a = next.a;
            line.b = next.b;
            DrawCalibrationLine(line);
        }
    }
    // The popup closes before any store, so a DISK - ERROR window over it
    // never leaves the calibration's area behind.
    EraseCalibrationLine(line);
    ui::ClosePopup();
    // A break is handled before the action is looked at, so it leaves the mode table uncorrected
    // and unstored.
    if (core::BreakFlag.load() != 0) {
        HighlightFunctionButton(0, false);
        core::ExitProgram();
    }
    if (action == CalibrationAction::Correct) {
        // With a = 50 and b = 60 the correction gets n = 10 and direction Longer. With equal
        // offsets the table keeps its values.
        CorrectTiming(core::g_config.block.ModeTable, mode, line.a, line.b);
        core::StoreConfiguration();
    } else if (action == CalibrationAction::Reset) {
        core::ResetModeTable();
        core::StoreConfiguration();
    }
    HighlightFunctionButton(0, false);
}

}  // namespace controls
