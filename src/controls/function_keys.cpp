// Function-key hub: every key of the function-key row and the shifted keys.
// Switches (F3, F4), fast save (F5), the window copies (F6, F7 and their
// Shift and Alt forms), the zoom (F8, Shift-F8), the scope (F9), the help
// windows (F10 and "?"), and the larger functions behind F1, F2 and Ctrl-F8.
// Takes the extended key code; changes OptionFlags, lamps and the windows.
#include "controls/function_keys.h"

#include <array>
#include <chrono>
#include <cstring>
#include <thread>

#include "controls/calibration_window.h"
#include "controls/config_dialog.h"
#include "core/config.h"
#include "core/exit.h"
#include "core/links.h"
#include "core/main_screen.h"
#include "core/state.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/rx_lock.h"
#include "rx/receive_control.h"
#include "store/image_store.h"
#include "store/shift_window.h"
#include "ui/dialogs.h"
#include "ui/popup.h"
#include "ui/text.h"
#include "ui/video.h"
#include "ui/widgets.h"

namespace controls {

namespace {

// The read, the change of one bit and the write-back stand under a single InterruptsOff guard, so
// that another bit changed in between is not lost by storing a stale copy of the word.
void ChangeOption(uint16_t bit, bool on) {
    platform::InterruptsOff off;
    uint16_t flags = core::g_config.live.OptionFlags;
    flags          = on ? static_cast<uint16_t>(flags | bit) : static_cast<uint16_t>(flags & ~bit);
    core::g_config.live.OptionFlags = flags;
}

bool Receiving() {
    return core::g_program.run_state == core::RunState::Receive;
}

// The functions in core::g_links are plain pointers that may be unset; a null one makes the key do
// nothing beyond its button and lamp.
void Run(void (*function)()) {
    if (function != nullptr) function();
}

// A break seen after a key: the window is closed by the caller, then the
// orderly exit.
void ExitOnBreak() {
    if (core::BreakFlag.load() != 0) core::ExitProgram();
}

// Rows are separated by an explicit NUL and the last one ends with the literal's own. The row
// count handed to OpenPopup (5 here, 11 for kMainHelp) must follow when a row is added or removed.
constexpr char kFastSaveHelp[] =
    "      HELP WINDOW     \0"
    "The Fast-Save Function\0"
    " is disabled.  Please \0"
    "enable it in the main \0"
    " configuration (F2) ! ";

constexpr char kMainHelp[] =
    "             Main Help Window           \0"
    "Use F1-F10, (M)ode, (L)oad, (S)ave etc..\0"
    "cursor:    select icon, then press <ret>\0"
    "Alt-w:     Word function, DX-mode (8x4) \0"
    "Shift-F6:  Copy TX<-RX with reduced size\0"
    "Shift-F7:  Copy TX->RX with reduced size\0"
    "Shift-F8:  Zoom++ TX-Window             \0"
    "Alt-F1:    Save screen as SCREEN.BMP    \0"
    "Alt-F6/F7: Copy Screen to TX/RX window  \0"
    "Alt-i:     Copy Callsign to TX window   \0"
    "Ctrl-F8:   Show / Freeze Video (VD-720) ";

// Toggles from the lamp state, not from OptionFlags. Button indexes count from 0, so F3 is button
// 2. In a mode that forces free-run, the request to switch off changes nothing and the button just
// goes down and up.
void FreeRunKey() {
    core::PressFunctionKeyButton(2, true);
    SwitchFreeRun(ui::LampState[3].load() == 0);
    waitKeyRelease(true);
    core::PressFunctionKeyButton(2, false);
}

// Unlike F3, this toggle is the same during reception, which is why the wait for the release runs
// the display pump.
void VisKey() {
    core::PressFunctionKeyButton(3, true);
    SwitchVisDetect(ui::LampState[4].load() == 0);
    waitKeyRelease(true);
    core::PressFunctionKeyButton(3, false);
}

void FastSaveKey() {
    core::PressFunctionKeyButton(4, true);
    if ((core::g_config.live.OptionFlags & core::opt::FastSave) != 0) {
        Run(core::g_links.fast_save);
        waitKeyRelease(true);
    } else {
        // The button stays pressed for as long as the popup is open, so this branch needs no wait
        // for the key's release.
        ui::OpenPopup(kFastSaveHelp, 145, 360, 5);
        int scan = 0;
        rx::WaitWholeKey(&scan);
        ui::ClosePopup();
        // On a break the button is drawn released before the exit is started, since the line at
        // the end of the function may then not be reached.
        if (core::BreakFlag.load() != 0) core::PressFunctionKeyButton(4, false);
        ExitOnBreak();
    }
    core::PressFunctionKeyButton(4, false);
}

void ScopeKey() {
    core::PressFunctionKeyButton(8, true);
    core::ShowScopeLamp(2);
    // The lamp is set in either state, but the scope function itself is called during reception
    // alone.
    if (Receiving()) Run(core::g_links.select_scope);
    waitKeyRelease(true);
    core::PressFunctionKeyButton(8, false);
}

void MainHelp() {
    // During reception the window opens further left, at column 10 instead of 170.
    ui::OpenPopup(kMainHelp, Receiving() ? 10 : 170, 210, 11);
    int scan = 0;
    const int key = rx::WaitWholeKey(&scan);
    ui::ClosePopup();
    ExitOnBreak();
    if (key == 0 && scan == 45) core::ExitProgram();  // Alt-X: no question here
}

// F6 (RX to TX) and F7 (TX to RX): 319 columns of every picture row.
void FullCopy(bool to_tx) {
    const int button = to_tx ? 5 : 6;
    core::PressFunctionKeyButton(button, true);
    if (to_tx) {
        ui::TextCursor = ui::TextPoint{140, 160};
        ui::DrawText("            ", ui::kLabelFont, 0);
    }
    // The TX-window starts at column 0 and the RX-window at 321. With 319 columns copied, 0 to 318
    // and 321 to 639 are touched, and the two columns between them stay as they are.
    const int from = to_tx ? 321 : 0, to = to_tx ? 0 : 321;
    // Rows 182 to 437 are the 256 picture rows. ReadRow and WriteRow share ui::RowBuffer, so
    // nothing that uses the buffer may come between the two calls.
    for (int y = 182; y <= 437; ++y) {
        ui::ReadRow(y, from, 319);
        ui::WriteRow(y, to, 319);
    }
    // The pump runs in the wait during reception alone, as F6 is also served while a picture comes
    // in.
    waitKeyRelease(Receiving());
    core::PressFunctionKeyButton(button, false);
}

// The second argument of ShiftWindow is the first column of the target window, 0 for TX and 321
// for RX.
void ReducedCopy(bool to_tx) {
    const int button = to_tx ? 5 : 6;
    core::PressFunctionKeyButton(button, true);
    store::ShiftWindow(store::kShiftFromWindow, to_tx ? 0 : 321, 0);
    waitKeyRelease(Receiving());
    core::PressFunctionKeyButton(button, false);
}

// Halves RowBuffer's 640 pixels into its first 320, field by field.
void HalveScreenRow() {
    const int p  = ui::g_video.BytesPerPixel;
    uint8_t* row = ui::RowBuffer;
    if (p >= 3) {
        // Working in place is possible because pixel i is written after pixels 2i and 2i + 1 were
        // read, and later steps read further right. Halving before adding keeps the sum within a
        // byte: 255 and 255 give 127 + 127 = 254.
        for (int i = 0; i < 320; ++i)
            for (int b = 0; b < p; ++b)
                row[i * p + b] =
                    static_cast<uint8_t>(row[2 * i * p + b] / 2 + row[(2 * i + 1) * p + b] / 2);
        return;
    }
    // Fields as (shift, width): blue, green, red; each halved before adding.
    const bool sixteen = ui::g_video.SelectedVesaMode == 273;
    // Mode 273 is handled as 5-6-5 bits, the other two-byte modes as 5-5-5, where the top bit of
    // the result stays 0.
    const std::array<std::array<uint32_t, 2>, 3> fields{{{0, 5}, {5, sixteen ? 6u : 5u}, {sixteen ? 11u : 10u, 5}}};
    for (int i = 0; i < 320; ++i) {
        // This path takes exactly two bytes per pixel, low byte first, so source pixels 2i and 2i
        // + 1 start at bytes 4i and 4i + 2.
        const uint32_t a = uint32_t{row[4 * i]} | uint32_t{row[4 * i + 1]} << 8;
        const uint32_t b = uint32_t{row[4 * i + 2]} | uint32_t{row[4 * i + 3]} << 8;
        uint32_t v       = 0;
        for (const auto& [shift, width] : fields) {
            const uint32_t mask = (1u << width) - 1u;
            // Halving each field first keeps a carry out of its neighbour: 31 and 31 in a five-bit
            // field give 15 + 15 = 30, while a plain sum of 62 would spill over.
            v |= ((((b >> shift) & mask) >> 1) + (((a >> shift) & mask) >> 1)) << shift;
        }
        row[2 * i]     = static_cast<uint8_t>(v);
        row[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
}

void SetGreyPixel(int pixel, uint8_t level) {
    const int p     = ui::g_video.BytesPerPixel;
    uint8_t* at     = ui::RowBuffer + pixel * p;
    if (p >= 3) {
        std::memset(at, level, static_cast<std::size_t>(p));
        return;
    }
    // Same byte order as HalveScreenRow uses, low byte first.
    const uint32_t v = ui::PackColour(level, level, level);
    at[0]            = static_cast<uint8_t>(v);
    at[1]            = static_cast<uint8_t>(v >> 8);
}

// Alt-F6 (into the TX-window) and Alt-F7 (into the RX-window): the whole
// screen at half size under a 16-row grey band.
void ScreenCopy(bool to_tx) {
    const int button = to_tx ? 5 : 6;
    core::PressFunctionKeyButton(button, true);
    // The target window is itself part of the screen being copied, so the result is gathered in a
    // block first. Written directly, the first halved row would land on screen row 198, which is
    // still to be read at r = 99. Without a block nothing is copied, and the button is still
    // released.
    const uint16_t block = store::XmsAllocate(store::kPictureBlockKb);
    if (block != store::kNoBlock) {
        const uint32_t p     = ui::g_video.BytesPerPixel;
        // A stored row has 320 pixels but a window shows 319; the spare pixel is the last one for
        // TX and the first one for RX.
        const int divider    = to_tx ? 319 : 0;
        const uint32_t bytes = 320u * p;
        // The rows under the band: grey, with the divider's own grey where the
        // window's uncovered column shows them.
        for (int i = 0; i < 320; ++i) SetGreyPixel(i, 128);
        SetGreyPixel(divider, 64);
        for (int r = 0; r < 16; ++r) store::XmsWrite(block, store::PictureRowOffset(r), ui::RowBuffer, bytes);
        // Height is halved by taking the even rows 0 to 478, width by averaging pairs. The 240
        // rows after the 16 of the band fill the 256 rows of a picture.
        for (int r = 0; r < 240; ++r) {
            ui::ReadRow(2 * r, 0, 640);
            HalveScreenRow();
            SetGreyPixel(divider, 64);
            store::XmsWrite(block, store::PictureRowOffset(r + 16), ui::RowBuffer, bytes);
        }
        store::RestoreWindowFromXms(block, to_tx ? store::kTxWindow : store::kRxWindow);
        const int d = to_tx ? 0 : 321;
        ui::FillRect(d, 182, d + 318, 197, 128, 128, 128);
    }
    waitKeyRelease(Receiving());
    core::PressFunctionKeyButton(button, false);
}

// The window rows 362 to 437, which the first loop of Zoom leaves over.
constexpr int kZoomRows = 76;
// Has to hold 319 pixels at the largest pixel size; four bytes each need 1276.
constexpr int kZoomRowBytes = 2000;

void DoubleRowTo(int screen_row, const uint8_t* source) {
    const int p = ui::g_video.BytesPerPixel;
    std::array<uint8_t, kZoomRowBytes> row{};
    // The source may be ui::RowBuffer itself, which the loop below overwrites while widening, so
    // the row is copied aside first.
    std::memcpy(row.data(), source, static_cast<std::size_t>(319 * p));
    for (int j = 0; j < 319; ++j) {
        std::memcpy(ui::RowBuffer + 2 * j * p, row.data() + j * p, static_cast<std::size_t>(p));
        std::memcpy(ui::RowBuffer + (2 * j + 1) * p, row.data() + j * p, static_cast<std::size_t>(p));
    }
    ui::WriteRow(screen_row, 0, 638);
    ui::WriteRow(screen_row + 1, 0, 638);
}

// F8 (the RX-window) and Shift-F8 (the TX-window) doubled over the whole
// screen until a key.
void Zoom(bool rx_window) {
    const int w = rx_window ? 321 : 0;
    const int p = ui::g_video.BytesPerPixel;
    // The zoomed picture covers the other window too, so that one is put aside before the first
    // row is drawn.
    const uint16_t other = store::SaveWindowToXms(rx_window ? store::kTxWindow : store::kRxWindow);
    // Doubling downwards does not overtake the reading: row y goes to 2 * (y - 182) and the row
    // after it, so the last one, 361, fills 358 and 359. Rows from 362 on are still intact for the
    // loop that saves them.
    for (int y = 182; y <= 361; ++y) {
        ui::ReadRow(y, w, 319);
        DoubleRowTo(2 * (y - 182), ui::RowBuffer);
    }
    std::array<uint8_t*, kZoomRows> saved{};
    int count = 0;
    for (; count < kZoomRows; ++count) {
        auto* buffer = static_cast<uint8_t*>(platform::Allocate(kZoomRowBytes));
        // A failed allocation is no reason to give up: count then tells how many rows are held,
        // and the zoom and the restoring work with those.
        if (buffer == nullptr) break;
        ui::ReadRow(362 + count, w, 319);
        std::memcpy(buffer, ui::RowBuffer, static_cast<std::size_t>(319 * p));
        saved[static_cast<std::size_t>(count)] = buffer;
    }
    // Sixty rows reach the foot of the screen, 360 + 2 * 59 + 1 = 479. The other 16 are held just
    // to be put back afterwards.
    for (int i = 0; i < count && i < 60; ++i) DoubleRowTo(360 + 2 * i, saved[static_cast<std::size_t>(i)]);
    // The whole key, without the pump: an extended key's second byte would
    // otherwise reach the main loop as a letter.
    if (platform::ReadKey() == 0 && core::BreakFlag.load() == 0) platform::ReadKey();
    // Going upwards is essential here. The window's rows are taken back from the doubled picture,
    // and row 273 comes from screen row 182; starting at the top would overwrite that row before
    // it was read.
    for (int y = 361; y >= 182; --y) {
        ui::ReadRow(2 * (y - 182), 0, 640);
        // Keeps the left pixel of each doubled pair, which gives back the original row without
        // loss.
        for (int j = 0; j < 319; ++j)
            std::memmove(ui::RowBuffer + j * p, ui::RowBuffer + 2 * j * p, static_cast<std::size_t>(p));
        ui::WriteRow(y, w, 319);
    }
    for (int i = 0; i < kZoomRows; ++i) {
        if (i < count) {
            ui::WriteRowFrom(saved[static_cast<std::size_t>(i)], 362 + i, w, 319);
        } else {
            // Rows for which there was no memory cannot be restored and become grey.
            ui::DrawHLine(w, w + 318, 362 + i, 128, 128, 128);
        }
    }
    // The screen around the windows was covered as well, so it is redrawn before the other window
    // comes back from its block.
    core::DrawMainScreen(1);
    store::RestoreWindowFromXms(other, rx_window ? store::kTxWindow : store::kRxWindow);
    for (int i = 0; i < count; ++i) platform::Free(saved[static_cast<std::size_t>(i)]);
    // The break is acted on last, when the screen is restored and the row buffers are freed.
    ExitOnBreak();
}

// Shows the message as a side effect, so call it once per key. It guards the copies into the
// RX-window and both zooms; copies into the TX-window go ahead during reception.
bool Refused() {
    if (!Receiving()) return false;
    ui::ShowNotAllowedWhileReceiving();
    return true;
}

}  // namespace

void HighlightFunctionButton(int k, bool pressed) {
    // A local copy of the record: the style, scheme and label set here hold for this one drawing.
    // k also indexes kFunctionKeyNames and must be valid for both.
    ui::ButtonRecord b = core::FunctionKeyButton(k);
    b.style            = pressed ? 2 : 4;
    b.scheme           = pressed ? 1 : 0;
    b.labelDx          = 8;
    b.labelDy          = 3;
    b.label            = core::kFunctionKeyNames[k];
    ui::DrawButton(b);
}

// Lamp, LampState and option bit change together, as FreeRunKey decides by LampState. A refused
// switch-off leaves all three alone without a message; in the built-in table this applies to mode
// 0, for example, but not to mode 4.
void SwitchFreeRun(bool on) {
    if (on) {
        core::SetLamp(3, core::kLampBright);
        ui::LampState[3].store(1);
        ChangeOption(core::opt::FreeRun, true);
    } else if (core::CurrentModeRecord().ForceFreeRun == 0) {
        core::SetLamp(3, core::kLampDim);
        ui::LampState[3].store(0);
        ChangeOption(core::opt::FreeRun, false);
    }
}

void SwitchVisDetect(bool on) {
    core::SetLamp(4, on ? core::kLampBright : core::kLampDim);
    ui::LampState[4].store(on ? 1 : 0);
    ChangeOption(core::opt::VisDetect, on);
}

// F1, F2 and F3 have two meanings: during reception they act on the running picture through
// core::g_links, otherwise they open a window or flip the switch.
void handleFunctionKey(int code) {
    switch (code) {
        case kKeyF1:
            if (Receiving()) {
                Run(core::g_links.resync_line);
            } else {
                RunClockCalibration();
            }
            break;
        case kKeyF2:
            if (Receiving()) {
                Run(core::g_links.restart_picture);
            } else {
                RunConfigurationDialog();
            }
            break;
        case kKeyF3:
            if (Receiving()) {
                Run(core::g_links.toggle_free_run_receiving);
            } else {
                FreeRunKey();
            }
            break;
        case kKeyF4:
            VisKey();
            break;
        case kKeyF5:
            FastSaveKey();
            break;
        case kKeyF6:
            FullCopy(true);
            break;
        case kKeyF7:
            if (!Refused()) FullCopy(false);
            break;
        case kKeyShiftF6:
            ReducedCopy(true);
            break;
        case kKeyShiftF7:
            if (!Refused()) ReducedCopy(false);
            break;
        case kKeyAltF6:
            ScreenCopy(true);
            break;
        case kKeyAltF7:
            if (!Refused()) ScreenCopy(false);
            break;
        case kKeyF8:
            if (!Refused()) Zoom(true);
            break;
        case kKeyShiftF8:
            if (!Refused()) Zoom(false);
            break;
        case kKeyF9:
            ScopeKey();
            break;
        case kKeyF10:
        case kKeyHelp:
            MainHelp();
            break;
        case kKeyCtrlF8:
            Run(core::g_links.camera);
            break;
        default:
            break;
    }
}

void waitKeyRelease(bool with_pump) {
    while (!platform::LastKeyEventWasRelease()) {
        // Tested on every poll, so a break is not held up by a key that stays down; the callers go
        // on to release their button.
        if (core::BreakFlag.load() != 0) return;
        if (with_pump) rx::DisplayPump();
        // Lets new keyboard events in; without it the release could go unnoticed and the loop
        // would not end.
        platform::PumpEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace controls
