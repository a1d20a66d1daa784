// The configuration dialog: its drawing, the seven value tables, the key
// loop with the Left/Right rules, apply, set defaults and close. Reads keys
// directly (it opens only at hold); a break closes it and ends the station.
#include "controls/config_dialog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "controls/function_keys.h"
#include "core/config.h"
#include "core/exit.h"
#include "core/links.h"
#include "core/main_screen.h"
#include "core/pd_modes.h"
#include "core/state.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/rx_lock.h"
#include "store/image_store.h"
#include "store/save.h"
#include "ui/popup.h"
#include "ui/text.h"
#include "ui/video.h"
#include "ui/widgets.h"

namespace controls {

namespace {

// In each of these text tables the position is the value kept in the settings, so rows must not be
// reordered. The texts of one table are padded to one width, since a new value is drawn over the
// old one without clearing the field.
constexpr const char* kDemodulator[] = {
    "COM_1 DSR-pin", "COM_2 DSR-pin", "COM_3 DSR-pin", "COM_4 DSR-pin",
    "COM_5 DSR-pin", "COM_6 DSR-pin", "COM_7 DSR-pin", "COM_8 DSR-pin",
};
constexpr const char* kInterrupt[] = {
    "COM_1 IRQ-4  ", "COM_2 IRQ-3  ", "PRINT-2 IRQ-5", "PRINT-1 IRQ-7", "IRQ-9 (AT)   ",
    "IRQ-10 (AT)  ", "IRQ-11 (AT)  ", "IRQ-12 (AT)  ", "IRQ-15 (AT)  ",
};
// The index is a pair of bits: 1 is the speaker, 2 the TxD pin, 3 both. DialogFromLive and
// ApplyDialog rely on this order.
constexpr const char* kModulator[] = {"OFF           ", "PC-SPEAKER    ", "COM_x TxD-PIN ",
                                      "COM_x TxD+SPKR"};
constexpr const char* kPtt[]       = {"OFF          ", "COM_x RTS-PIN"};
constexpr const char* kOnOff[]     = {"OFF          ", "ON           "};
// The index is the two-bit value at bits 11 and 12 of OptionFlags, so 3 is fast and auto save
// together.
constexpr const char* kFastSave[]  = {"OFF          ", "FAST SAVE    ", "AUTO SAVE    ",
                                      "FAST & AUTO  "};
constexpr const char* kSaveImage[] = {"JPG LOW-Q    ", "JPG MEDIUM-Q ", "JPG HIGH-Q   ",
                                      "CMP LOW-Q    ", "CMP MEDIUM-Q ", "CMP HIGH-Q   ",
                                      "BMP (24-bit) ", "TIF (24-bit) "};

// Clamp and the texts lookup trust count, so it must not exceed the number of texts in the array.
struct ValueTable {
    const char* const* texts;
    int count;
};
// The position is the field number used throughout the dialog, and kFieldY and kFieldLabel follow
// the same order. A new field needs an entry in all three and a larger kDialogFields.
constexpr ValueTable kTables[kDialogFields] = {
    {kDemodulator, 8}, {kInterrupt, 9}, {kModulator, 4}, {kPtt, 2},
    {kOnOff, 2},       {kOnOff, 2},     {kFastSave, 4},  {kSaveImage, 8},
};

constexpr int kFieldY[kDialogFields] = {201, 214, 227, 240, 258, 271, 284, 297};
constexpr const char* kFieldLabel[kDialogFields] = {
    "Demodulator:", "Interrupt:", "Modulator:", "PTT Control:",
    "Gray-scale:",  "Show dir:",  "Fast-save:", "Save-image:",
};

Channel0Reader g_channel0 = platform::ReadChannel0Monotonic;

// Takes an int so that a negative value becomes 0 instead of a large unsigned one. The field
// itself is not checked and must be 0..7.
uint16_t Clamp(int field, int v) {
    return static_cast<uint16_t>(std::clamp(v, 0, kTables[field].count - 1));
}

void Text(int x, int y, const char* text, int scheme) {
    ui::TextCursor = ui::TextPoint{static_cast<uint16_t>(x), static_cast<uint16_t>(y)};
    ui::DrawText(text, ui::kSmallFont, scheme);
}

void ValueFrame(int y) {
    ui::DrawFrame(ui::FrameRecord{160, static_cast<int16_t>(y - 2), 102, 11, 3, 1});
}

// The Demodulator value goes along for every field because the Modulator and PTT texts may show
// its port number.
void DrawValue(const DialogState& s, int field) {
    char text[32];
    DialogValueText(field, s.value[static_cast<std::size_t>(field)], s.value[0], text, sizeof text);
    Text(163, kFieldY[field], text, 4);
}

// Unmarking paints the outline in 128, 128, 128, the fill colour of the dialog, instead of
// restoring saved pixels. The outline runs one pixel outside the value frame, so the frame itself
// stays whole.
void Mark(int field, bool shown) {
    const int y       = kFieldY[field];
    const uint8_t r   = shown ? 255 : 128;
    const uint8_t g   = shown ? 80 : 128;
    const uint8_t b   = shown ? 0 : 128;
    ui::DrawOutlineRect(159, y - 3, 262, y + 9, r, g, b);
}

// The timer counts down, hence first minus second. The 16-bit subtraction survives one wrap: 100
// and then 65000 gives 636. A difference of 32768 or more turns negative in the cast, and
// SpeedText then counts it as 1.
int16_t Measure(void (*work)()) {
    const uint16_t first  = g_channel0();
    work();
    const uint16_t second = g_channel0();
    return static_cast<int16_t>(static_cast<uint16_t>(first - second));
}

// Paints the same 319 black pixels of row 149 as WriteBlackRow, but with one call for each pixel.
// The two timings thus compare pixel-by-pixel work with a single row write.
void PlotBlackPixels() {
    for (int x = 0; x < 319; ++x) ui::PutPixel(x, 149, 0, 0, 0);
}

void WriteBlackRow() {
    std::memset(ui::RowBuffer, 0, 319u * ui::g_video.BytesPerPixel);
    ui::WriteRow(149, 0, 319);
}

// Besides drawing, this runs the two speed measurements, so they are taken anew at each opening of
// the dialog. The numbers of the info rows are fixed from then on; the key loop redraws field
// values only.
void DrawDialog(const DialogState& s, uint16_t dos_kb) {
    ui::FillRect(63, 175, 270, 438, 128, 128, 128);
    ui::DrawFrame(ui::FrameRecord{65, 177, 204, 260, 3, 2});
    ui::ButtonRecord title;
    title.x      = 65;
    title.y      = 177;
    title.width  = 204;
    title.height = 19;
    title.style  = 1;
    title.bevel  = 1;
    title.label  = "";
    ui::DrawButton(title);
    Text(103, 183, "Set configuration", 0);
    for (int f = 0; f < kDialogFields; ++f) {
        Text(71, kFieldY[f], kFieldLabel[f], 3);
        ValueFrame(kFieldY[f]);
        DrawValue(s, f);
    }
    for (int y : {252, 309, 379}) ui::DrawHLine(65, 266, y, 64, 64, 64);
    char text[40];
    VesaRowText(ui::g_video.SelectedVesaMode, text, sizeof text);
    const char* info_label[] = {"VD-720 addr:", "VESA-mode:  ", "DOS-memory: ", "XMS-memory: ",
                                "Speed-factor"};
    char dos[24], xms[24], speed[24];
    std::snprintf(dos, sizeof dos, "%3d Kbyte", dos_kb);
    std::snprintf(xms, sizeof xms, "%3d Kbyte", store::XmsLargestFree());
    // The measured work paints screen row 149, which lies above the dialog's area (175 to 438), so
    // closing the dialog does not bring that row back.
    const int16_t t1 = Measure(PlotBlackPixels);
    const int16_t t2 = Measure(WriteBlackRow);
    SpeedText(t1, t2, speed, sizeof speed);
    const char* info_value[] = {"300 hex", text, dos, xms, speed};
    for (int i = 0; i < 5; ++i) {
        const int y = 315 + 13 * i;
        Text(71, y, info_label[i], 3);
        ValueFrame(y);
        Text(163, y, info_value[i], 4);
    }
    const char* help_label[] = {"Up/Down", "<-/->", "Escape", "Ctrl-Return", "Ctrl-D"};
    const char* help_value[] = {"Select field", "Change field", "Exit no change", "Exit and store",
                                "Set default"};
    for (int i = 0; i < 5; ++i) {
        Text(71, 384 + 10 * i, help_label[i], 3);
        Text(163, 384 + 10 * i, help_value[i], 3);
    }
    // The mark comes last, over the finished frames, and matches the field the key loop starts
    // from.
    Mark(s.field, true);
}

// The screen after Ctrl-D: mode name, the switch lamps with their state
// bytes and the autosave name follow the restored settings.
void ShowRestoredSettings() {
    // Reads the live settings, so it must run after the reset has put the factory values there.
    const uint16_t flags = core::g_config.live.OptionFlags;
    SwitchFreeRun((flags & core::opt::FreeRun) != 0);
    SwitchVisDetect((flags & core::opt::VisDetect) != 0);
    const bool fast = (flags & core::opt::FastSave) != 0;
    core::SetLamp(5, fast ? core::kLampBright : core::kLampDim);
    // LampState is kept in step with the drawn lamp by hand; a change to one needs the other.
    ui::LampState[5].store(fast ? 1 : 0);
    core::ShowScopeLamp(1);
    ui::TextCursor = ui::TextPoint{61, 10};
    ui::DrawText(core::StationModeName(core::g_config.live.CurrentMode), ui::kLabelFont, 1);
    if (core::g_links.show_autosave_name != nullptr) core::g_links.show_autosave_name(0);
}

}  // namespace

// A null reader puts the platform's timer back, so g_channel0 can be called without a check.
void SetDialogChannel0Reader(Channel0Reader reader) {
    g_channel0 = reader != nullptr ? reader : platform::ReadChannel0Monotonic;
}

int DialogValueCount(int field) {
    return field >= 0 && field < kDialogFields ? kTables[field].count : 0;
}

// Only texts beginning with the literal "COM_x" get a digit. Modulator value 2 with port value 3
// becomes "COM_4 TxD-PIN ", as the digit is '1' plus the port. The Demodulator texts already carry
// their number and pass unchanged. An unknown field gives an empty string, and a size of 0 writes
// nothing.
void DialogValueText(int field, uint16_t value, uint16_t port, char* out, std::size_t size) {
    if (size == 0) return;
    out[0] = '\0';
    if (field < 0 || field >= kDialogFields) return;
    std::snprintf(out, size, "%s", kTables[field].texts[Clamp(field, value)]);
    const char digit = static_cast<char>('1' + Clamp(0, port));
    if (std::strncmp(out, "COM_x", 5) == 0 && size > 4) out[4] = digit;
}

// The reverse of ApplyDialog: each flag or bit group becomes an index into its text table. The
// selected field starts at 0. A port or interrupt beyond its table is clamped here, and a later
// apply would write the clamped value back.
DialogState DialogFromLive() {
    const core::LiveSettings& l = core::g_config.live;
    const uint16_t f            = l.OptionFlags;
    DialogState s;
    s.value[0] = Clamp(0, l.DemodulatorPort);
    s.value[1] = Clamp(1, l.InterruptLine);
    s.value[2] = static_cast<uint16_t>(((f & core::opt::ModSpeaker) != 0 ? 1 : 0) |
                                       ((f & core::opt::ModTxD) != 0 ? 2 : 0));
    s.value[3] = (f & core::opt::PttRts) != 0 ? 1 : 0;
    s.value[4] = (f & core::opt::GrayScale) != 0 ? 1 : 0;
    s.value[5] = (f & core::opt::ShowDir) != 0 ? 1 : 0;
    s.value[6] = static_cast<uint16_t>((f >> 11) & 3u);
    s.value[7] = static_cast<uint16_t>((f >> core::opt::SaveFormatShift) & 7u);
    return s;
}

// Changes the working state only; drawing is left to the caller, told by the returned action.
// Escape, Ctrl-Return and Ctrl-D come as characters 27, 10 and 4, the cursor keys as a 0 followed
// by a scan code.
DialogAction DialogKey(DialogState& s, int key, int scan) {
    if (key == 27) return DialogAction::Cancel;
    if (key == 10) return DialogAction::Apply;
    if (key == 4) return DialogAction::Defaults;
    if (key != 0) return DialogAction::None;
    s.field  = std::clamp(s.field, 0, kDialogFields - 1);
    auto& v  = s.value[static_cast<std::size_t>(s.field)];
    // Held as an int so that stepping below 0 can be worked out without unsigned wrap.
    const int w = v;
    switch (scan) {
        // Up and Page Up do the same, as do Down and Page Down below. The selection stops at the
        // first and last field instead of going round, yet Select is returned there too, which
        // only redraws the same mark.
        case 72:
        case 73:
            if (s.field > 0) --s.field;
            return DialogAction::Select;
        case 80:
        case 81:
            if (s.field < kDialogFields - 1) ++s.field;
            return DialogAction::Select;
        case 75:
        case 77: {
            const bool left = scan == 75;
            int n           = w;
            switch (s.field) {
                // Adding 7 modulo 8 is one step back: 0 becomes 7 and 3 becomes 2. The other
                // tables wrap with explicit limits that must follow their counts.
                case 0: n = left ? (w + 7) % 8 : (w + 1) % 8; break;
                case 1: n = left ? (w == 0 ? 8 : w - 1) : (w >= 8 ? 0 : w + 1); break;
                case 2: n = left ? (w == 0 ? 3 : w - 1) : (w >= 3 ? 0 : w + 1); break;
                case 3:
                case 4:
                // Two-valued fields toggle, so Left and Right act alike.
                case 5: n = w == 0 ? 1 : 0; break;
                // This field does not go round its whole table. From 0 either key gives 1; Right
                // turns any other value to 0, while Left steps down, 3 to 2 to 1 to 0. Values 2
                // and 3 therefore appear only when the live settings held them on opening.
                case 6: n = left ? (w == 0 ? 1 : w - 1) : (w >= 1 ? 0 : 1); break;
                default: n = left ? (w == 0 ? 7 : w - 1) : (w >= 7 ? 0 : w + 1); break;
            }
            v = Clamp(s.field, n);
            // The receive interrupt follows the port: COM_n's own line.
            if (s.field == 0) s.value[1] = Clamp(1, v);
            // The caller must redraw the interrupt as well when the port was the field changed.
            return DialogAction::Change;
        }
        default:
            return DialogAction::None;
    }
}

void ApplyDialog(const DialogState& s) {
    core::LiveSettings& l = core::g_config.live;
    uint16_t flags;
    {
        // Port, interrupt line and flags change within one scope with interrupts off, so an
        // interrupt routine cannot meet a half-changed set. The drawing and the counters wait
        // until the scope has ended.
        platform::InterruptsOff off;
        if (l.DemodulatorPort != s.value[0]) l.DemodulatorPort = s.value[0];
        l.InterruptLine = s.value[1];
        flags           = l.OptionFlags;
        // The bits the dialog owns are cleared first, since the lines below only set bits. Other
        // flags, such as those for free run and VIS detection, pass through unchanged.
        flags = static_cast<uint16_t>(flags & ~(core::opt::ModSpeaker | core::opt::ModTxD | core::opt::PttRts |
                                                core::opt::GrayScale | core::opt::ShowDir |
                                                core::opt::FastSave | core::opt::AutoSave));
        if ((s.value[2] & 1u) != 0) flags = static_cast<uint16_t>(flags | core::opt::ModSpeaker);
        if ((s.value[2] & 2u) != 0) flags = static_cast<uint16_t>(flags | core::opt::ModTxD);
        if (s.value[3] != 0) flags = static_cast<uint16_t>(flags | core::opt::PttRts);
        if (s.value[4] != 0) flags = static_cast<uint16_t>(flags | core::opt::GrayScale);
        if (s.value[5] != 0) flags = static_cast<uint16_t>(flags | core::opt::ShowDir);
        // Puts the two save bits back where DialogFromLive took them: 1 gives 0x0800, 2 gives
        // 0x1000 and 3 gives 0x1800.
        flags = static_cast<uint16_t>(flags | (s.value[6] & 3u) << 11);
        // The mask keeps bits 0..12 and clears the old save format above them before the new one
        // is put in.
        flags = static_cast<uint16_t>((flags & 0x1FFFu) | (s.value[7] & 7u) << core::opt::SaveFormatShift);
        l.OptionFlags = flags;
    }
    const bool fast = (flags & core::opt::FastSave) != 0;
    core::SetLamp(5, fast ? core::kLampBright : core::kLampDim);
    ui::LampState[5].store(fast ? 1 : 0);
    // Depends on the selected field, not on a change of value: leaving with the mark on Fast-save
    // starts both counters again at 1.
    if (s.field == 6) {
        l.PictureCounter = 1;
        l.SpareCounter   = 1;
    }
    if (core::g_links.show_autosave_name != nullptr) core::g_links.show_autosave_name(0);
}

// Modes 274 and 273 have their own colour counts; any other number is shown with 32.000.
void VesaRowText(uint16_t vesa, char* out, std::size_t size) {
    const char* colours = vesa == 274 ? "16 mio." : vesa == 273 ? "64.000" : "32.000";
    std::snprintf(out, size, "%3d %s", vesa, colours);
}

// Shorter times give higher figures. With t1 = 1000 and t2 = 100 the quotients are 308 and 300,
// giving "308% VGA=300%". Raising a negative or zero time to 1 also keeps the divisions from
// failing.
void SpeedText(int16_t t1, int16_t t2, char* out, std::size_t size) {
    const int32_t d1 = t1 > 0 ? t1 : 1;
    const int32_t d2 = t2 > 0 ? t2 : 1;
    const int32_t q1 = std::clamp<int32_t>(308000 / d1, 0, 999);
    const int32_t q2 = std::clamp<int32_t>(30000 / d2, 0, 999);
    std::snprintf(out, size, "%3d%% VGA=%3d%%", static_cast<int>(q1), static_cast<int>(q2));
}

// Keys edit the local state s, and the live settings change only after the loop, through
// ApplyDialog or the reset. Escape and a break therefore need nothing undone but the screen.
void RunConfigurationDialog() {
    // 64 paragraphs of 16 bytes make one Kbyte, so 40960 paragraphs show as 640. The figure is
    // taken before the screen area is saved, so memory taken for that cannot lower it.
    const uint16_t dos_kb = static_cast<uint16_t>(platform::DosLargestFreeParagraphs() / 64u);
    DialogState s         = DialogFromLive();
    HighlightFunctionButton(1, true);
    // The same rectangle that DrawDialog fills; the two must be changed together, or parts of the
    // dialog would stay on the screen.
    const uint16_t area = ui::SaveArea(63, 175, 270, 438);
    DrawDialog(s, dos_kb);
    DialogAction action = DialogAction::None;
    while (action != DialogAction::Cancel && action != DialogAction::Apply &&
           action != DialogAction::Defaults) {
        const int key  = platform::ReadKey();
        const int scan = key == 0 && core::BreakFlag.load() == 0 ? platform::ReadKey() : 0;
        // Leaves before the key is interpreted, so action is still none of the three closing ones
        // and neither the apply nor the defaults below run.
        if (core::BreakFlag.load() != 0) break;
        // DialogKey overwrites the field number, so the old one is kept to take its mark away.
        const int before = s.field;
        action           = DialogKey(s, key, scan);
        if (action == DialogAction::Select) {
            Mark(before, false);
            Mark(s.field, true);
            DrawValue(s, s.field);
        } else if (action == DialogAction::Change) {
            DrawValue(s, s.field);
            // A new port also changes the interrupt and each shown text that contains the port
            // digit: Modulator values 2 and 3 and PTT value 1. The other texts of those two fields
            // have no digit and need no redraw.
            if (s.field == 0) {
                DrawValue(s, 1);
                if (s.value[2] >= 2) DrawValue(s, 2);
                if (s.value[3] != 0) DrawValue(s, 3);
            }
        }
    }
    if (action == DialogAction::Apply) ApplyDialog(s);
    // The dialog's area comes back before anything is stored, so a
    // DISK - ERROR window never sits inside it.
    ui::RestoreArea(area);
    HighlightFunctionButton(1, false);
    if (core::BreakFlag.load() != 0) core::ExitProgram();
    // The working values are dropped here. The display is refreshed last, from the restored
    // settings and after the dialog's area is back.
    if (action == DialogAction::Defaults) {
        store::ResetListFlags();
        core::ResetSettings();
        ShowRestoredSettings();
    }
}

}  // namespace controls
