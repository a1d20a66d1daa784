// The text overlay editor: opening and closing, the cells and cursor, the
// colour panel and marker, the keys of edit and colour mode, and the
// picture-text block laid over the TX-window.
#include "tools/words.h"

#include <cstring>
#include <string>

#include "controls/function_keys.h"
#include "core/config.h"
#include "core/exit.h"
#include "core/main_loop.h"
#include "core/state.h"
#include "platform/keyboard.h"
#include "rx/receive_control.h"
#include "store/picture_stack.h"
#include "tools/tool_keys.h"
#include "ui/popup.h"
#include "ui/text.h"
#include "ui/video.h"
#include "ui/widgets.h"

namespace tools {

// The grid, cursor, mode and working colours of the editor. fg and bg are copies of one set in
// ColourArea: UseSet loads them and WriteBackTriples stores them.
WordsState g_words;

void ClearPictureText() {
    g_words.grid.fill(' ');
}

// A fresh state is followed by filling the grid with blanks, which OpenEditor later turns into
// "_".
void ResetWords() {
    g_words = WordsState{};
    ClearPictureText();
}

// "#" is left out because it starts a field in the overlay block and would cut the text short.
bool IsTextCharacter(int code) {
    return code >= 32 && code <= 126 && code != '#';
}

// The flag decides how code is read, since the ranges overlap: 75 is Left as an extended code but
// the letter K as a plain one. Any plain code except Backspace moves the cursor on.
GridCursor CursorAfter(const WordsGeometry& g, GridCursor c, int code, bool extended) {
    const GridCursor last{g.columns - 1, g.rows - 1};
    // Steps back over a row's start to the end of the row above, and stays put in the first cell.
    // on() mirrors this and stops in the last cell.
    auto back = [&] {
        if (c.col > 0) return GridCursor{c.col - 1, c.row};
        if (c.row > 0) return GridCursor{g.columns - 1, c.row - 1};
        return c;
    };
    auto on = [&] {
        if (c.col < g.columns - 1) return GridCursor{c.col + 1, c.row};
        if (c.row < g.rows - 1) return GridCursor{0, c.row + 1};
        return c;
    };
    if (!extended) return code == kBackspc ? back() : on();
    switch (code) {
        case kLeft: return back();
        case kRight: return on();
        case kUp: return GridCursor{c.col, c.row > 0 ? c.row - 1 : 0};
        case kDown: return GridCursor{c.col, c.row < last.row ? c.row + 1 : last.row};
        case kHome: return GridCursor{0, c.row};
        case kEnd: return GridCursor{last.col, c.row};
        case kPgUp: return GridCursor{0, 0};
        case kPgDn: return last;
        default: return c;
    }
}

// A foreground character moves alone through twelve steps. A background character moves from 0 to
// 9, with "_" below 0 standing for the whole triple.
void StepColour(bool foreground, char* triple, int component, bool up) {
    char& c = triple[component];
    if (foreground) {
        static constexpr char kSteps[] = "+0123456789-";
        const char* at = std::strchr(kSteps, c);
        // The zero test is needed because strchr would match the terminator. An unknown character
        // counts as "0".
        int i          = at != nullptr && c != '\0' ? static_cast<int>(at - kSteps) : 1;
        i              = up ? (i < 11 ? i + 1 : 11) : (i > 0 ? i - 1 : 0);
        c              = kSteps[i];
        return;
    }
    if (up) {
        if (c == '_') {
            // Leaving "_" sets all three characters, whichever component is selected, so no triple
            // is left half transparent.
            std::memcpy(triple, "009", 3);
        } else if (c >= '0' && c < '9') {
            ++c;
        }
        return;
    }
    if (c == '0') {
        // Going below 0 makes the whole triple "_" and loses the other two: "509" with component 1
        // stepped down becomes "___", and the next step up gives "009". A further step down on "_"
        // changes nothing.
        std::memcpy(triple, "___", 3);
    } else if (c > '0' && c <= '9') {
        --c;
    }
}

// buffer must hold kOverlayBlockBytes, all of which are written whatever the geometry. The result
// is the geometry's own length.
uint16_t BuildOverlayBlock(const WordsGeometry& g, const uint8_t* grid, const char* fg,
                           const char* bg, uint8_t* buffer) {
    // Blanks first: a "#" left in a byte the records do not use would be
    // taken for the start of the next record.
    std::memset(buffer, ' ', kOverlayBlockBytes);
    buffer[0] = '#';
    buffer[1] = static_cast<uint8_t>(g.size_letter);
    for (int r = 0; r < g.rows; ++r) {
        // Records are 26 bytes apart from byte 6, so row 1 starts at byte 32. Nine bytes go to the
        // colours and their marks, which leaves 17 for text; more columns would run into the next
        // record.
        uint8_t* rec = buffer + 6 + 26 * r;
        rec[0]       = '#';
        std::memcpy(rec + 1, fg, 3);
        rec[4] = '-';
        std::memcpy(rec + 5, bg, 3);
        rec[8] = '#';
        for (int j = 0; j < g.columns; ++j) {
            // Rows in the grid are kGridColumns apart even when the geometry shows fewer columns.
            const uint8_t c = grid[r * kGridColumns + j];
            rec[9 + j]      = IsTextCharacter(c) ? c : '_';
        }
    }
    return g.block_length;
}

namespace {

constexpr uint8_t kGrey = 128;

const WordsGeometry& Geo() {
    return g_words.dx ? kDxWords : kNormalWords;
}

uint8_t* ColourArea() {
    return core::g_config.live.ColourArea;
}

// Two bytes of set number come first, then six characters per set, three foreground and three
// background. Set 2 starts at byte 14.
char* SetCharacters(int set) {
    return reinterpret_cast<char*>(ColourArea() + 2 + 6 * set);
}

// Makes set the one in use (SelectedColourSet too) and loads its characters.
void UseSet(int set) {
    WordsState& w = g_words;
    // The mask keeps the set within 0 to 7, and so the pointer within the eight sets.
    w.set         = set & 7;
    ColourArea()[0] = static_cast<uint8_t>(w.set);
    ColourArea()[1] = 0;
    std::memcpy(w.fg, SetCharacters(w.set), 3);
    std::memcpy(w.bg, SetCharacters(w.set) + 3, 3);
    // DrawPanel prints both triples as strings, so they need an end that the stored characters do
    // not have.
    w.fg[3] = '\0';
    w.bg[3] = '\0';
}

void WriteBackTriples() {
    const WordsState& w = g_words;
    std::memcpy(SetCharacters(w.set), w.fg, 3);
    std::memcpy(SetCharacters(w.set) + 3, w.bg, 3);
    ColourArea()[0] = static_cast<uint8_t>(w.set);
    ColourArea()[1] = 0;
}

// Cells are 7 pixels wide and 10 rows apart: column 2, row 1 has its text at (259, 72).
void DrawCell(int j, int r) {
    ui::DrawHLine(245 + 7 * j, 251 + 7 * j, 70 + 10 * r, kGrey, kGrey, kGrey);
    ui::TextCursor = ui::TextPoint{static_cast<uint16_t>(245 + 7 * j), static_cast<uint16_t>(62 + 10 * r)};
    ui::DrawUiGlyph(g_words.grid[static_cast<std::size_t>(r * kGridColumns + j)], ui::kSmallFont, 3);
}

void DrawCursor(bool shown) {
    const GridCursor c = g_words.cursor;
    if (shown)
        ui::DrawHLine(245 + 7 * c.col, 250 + 7 * c.col, 71 + 10 * c.row, 255, 255, 0);
    else
        ui::DrawHLine(245 + 7 * c.col, 250 + 7 * c.col, 71 + 10 * c.row, kGrey, kGrey, kGrey);
}

void MoveCursor(GridCursor to) {
    // DrawCursor takes its place from g_words.cursor, so the old line must be wiped before the
    // position changes.
    DrawCursor(false);
    g_words.cursor = to;
    DrawCursor(true);
}

void DrawSmall(const char* text, int x, int y, int scheme) {
    ui::TextCursor = ui::TextPoint{static_cast<uint16_t>(x), static_cast<uint16_t>(y)};
    ui::DrawText(text, ui::kSmallFont, scheme);
}

// Also stores the colours through WriteBackTriples, so a change to fg, bg or set is kept once the
// panel is redrawn. The number shown counts from 1: set 0 appears as "01".
void DrawPanel() {
    const WordsState& w = g_words;
    const int p         = Geo().panel_x;
    const char number[3] = {'0', static_cast<char>('1' + (w.set & 7)), '\0'};
    DrawSmall(number, p + 5, 66, 4);
    DrawSmall(w.fg, p + 30, 84, 4);
    DrawSmall(w.bg, p + 30, 97, 4);
    ui::TextCursor = ui::TextPoint{static_cast<uint16_t>(p + 4), 79};
    ui::DrawOverlayCell('A', static_cast<uint8_t>(w.fg[0]), static_cast<uint8_t>(w.fg[1]),
                        static_cast<uint8_t>(w.fg[2]), static_cast<uint8_t>(w.bg[0]),
                        static_cast<uint8_t>(w.bg[1]), static_cast<uint8_t>(w.bg[2]));
    WriteBackTriples();
}

void DrawMarker(bool shown) {
    const WordsState& w = g_words;
    const int p         = Geo().panel_x;
    // Both rows are wiped first, so the marker can move without knowing where it was.
    ui::DrawHLine(p + 30, p + 49, 92, kGrey, kGrey, kGrey);
    ui::DrawHLine(p + 30, p + 49, 105, kGrey, kGrey, kGrey);
    if (!shown) return;
    const int k = w.component;
    // The marker takes the colour of its component. Component 2 on the background row is a blue
    // line on row 105 from p + 44 to p + 49.
    ui::DrawHLine(p + 30 + 7 * k, p + 35 + 7 * k, 92 + 13 * w.sel_row, k == 0 ? 255 : 0,
                  k == 1 ? 255 : 0, k == 2 ? 255 : 0);
}

void DrawModeFrame(bool around_panel, uint8_t style) {
    const WordsGeometry& g = Geo();
    ui::FrameRecord f;
    f.x      = static_cast<int16_t>(around_panel ? g.panel_x : 241);
    f.y      = 60;
    f.width  = static_cast<int16_t>(around_panel ? 57 : g.box_width);
    f.height = static_cast<int16_t>(around_panel ? 54 : g.box_height);
    f.style  = style;
    f.bevel  = 1;
    ui::DrawFrame(f);
}

// The selection starts on the foreground's red component each time. The cursor line is wiped here
// and drawn again by EnterEditMode.
void EnterColourMode() {
    WordsState& w = g_words;
    DrawModeFrame(false, ui::kFrameFaint);
    DrawModeFrame(true, ui::kFrameSunken);
    DrawCursor(false);
    w.colour_mode = true;
    w.sel_row     = 0;
    w.component   = 0;
    DrawMarker(true);
}

void EnterEditMode() {
    DrawModeFrame(true, ui::kFrameFaint);
    DrawModeFrame(false, ui::kFrameSunken);
    g_words.colour_mode = false;
    DrawCursor(true);
    DrawMarker(false);
}

void ChangeSet(int step) {
    // Adding 8 keeps the sum from going negative: step -1 from set 0 gives 7. The set being left
    // needs no saving here, as DrawPanel stored it after its last change.
    UseSet((g_words.set + step + 8) % 8);
    DrawPanel();
}

// Undoes OpenEditor: the colours are stored, the screen under the panel comes back, and the stack
// icon resumes last. The grid is left as it is, so the text is there at the next opening.
void CloseEditor() {
    WriteBackTriples();
    DrawMenuBarButton(5, false);
    ui::RestoreArea(g_words.area);
    g_words.area = 0xFFFF;
    store::ResumeStackIcon();
}

void WriteText() {
    uint8_t block[kOverlayBlockBytes];
    const WordsState& w = g_words;
    const uint16_t n    = BuildOverlayBlock(Geo(), w.grid.data(), w.fg, w.bg, block);
    ui::DrawOverlayText(block, n);
}

// Expects a code that passed IsTextCharacter. In the last cell the cursor cannot move on, so the
// next character typed replaces this one.
void TypeCharacter(int code) {
    WordsState& w = g_words;
    w.grid[static_cast<std::size_t>(w.cursor.row * kGridColumns + w.cursor.col)] =
        static_cast<uint8_t>(code);
    DrawCell(w.cursor.col, w.cursor.row);
    MoveCursor(CursorAfter(Geo(), w.cursor, code, false));
}

void ClearCell(GridCursor c) {
    g_words.grid[static_cast<std::size_t>(c.row * kGridColumns + c.col)] = '_';
    DrawCell(c.col, c.row);
}

void InsertCallsign() {
    const WordsGeometry& g = Geo();
    const char* call       = core::g_program.CurrentCallsign;
    for (int i = 0; i < 9 && call[i] != '\0'; ++i) {
        const auto c = static_cast<uint8_t>(call[i]);
        if (!IsTextCharacter(c)) continue;
        // Tested before typing, because the cursor stays in the last cell. Without the break the
        // rest of the callsign would overwrite that cell one character after another.
        const bool at_last = g_words.cursor == GridCursor{g.columns - 1, g.rows - 1};
        TypeCharacter(c);
        if (at_last) break;
    }
}

// Built on the first call and kept, so the pointer handed to ShowHelp stays valid. The nine lines
// must match the count given there; the same holds for ColourHelp.
const std::string& EditorHelp() {
    static const std::string block = LineBlock({
        "        EDITOR HELP WINDOW       ", " Use cursor keys, bsp, home, end ",
        "and Pg-up/down to set the cursor.", "  '_' represents text overlay.",
        "  Alt-C: clear text screen.", "  ALT-I: insert your callsign.",
        "Ctrl-Ret: enter text in tx-window", "  TAB: go to color adjust mode.",
        "  Press any key to continue..",
    });
    return block;
}

const std::string& ColourHelp() {
    static const std::string block = LineBlock({
        "        HELP WINDOW        ", " Use cursor keys to select", " the RGB color components.",
        " Pg-up/down: change values.", "  '+/-': flowing colors,", " +: min->max, -: max->min.",
        "   '_': transparent mode.", "   TAB: go to edit mode.", "Press any key to continue..",
    });
    return block;
}

enum class Next : uint8_t { Stay, Close };

// Extended keys both modes share; Stay when the key was not one of them.
Next SharedExtendedKey(int code, bool* handled) {
    *handled = true;
    // Close means the editor has already been taken down here, so the callers pass it straight on.
    switch (code) {
        case kAltN:
            ChangeSet(1);
            return Next::Stay;
        case kAltP:
            ChangeSet(-1);
            return Next::Stay;
        case kShiftTab:
            CloseEditor();
            platform::PushBackKey('P');
            return Next::Close;
        // Counted as handled, so that it does not go on to OtherExtendedKey.
        case core::kKeyAltW:
            return Next::Stay;
        default:
            break;
    }
    *handled = false;
    return Next::Stay;
}

Next OtherExtendedKey(int code) {
    const int f = core::FilterExtendedKey(code);
    if ((f & core::kFunctionKeyBit) == 0) return Next::Stay;
    controls::handleFunctionKey(code);
    // The editor is closed first, then the pushed-back letter is left for the next reader of the
    // keyboard.
    if ((f & core::kRepaintBit) == 0) return Next::Stay;
    CloseEditor();
    platform::PushBackKey('w');
    return Next::Close;
}

Next EditKey(bool extended, int code) {
    WordsState& w          = g_words;
    const WordsGeometry& g = Geo();
    if (!extended) {
        switch (code) {
            case kReturn:
                // On the last row there is no next line, so Return moves on to the colours.
                if (w.cursor.row < g.rows - 1)
                    MoveCursor(GridCursor{0, w.cursor.row + 1});
                else
                    EnterColourMode();
                return Next::Stay;
            case kBackspc:
                // Moves first and clears the cell it arrives at. In the first cell the cursor
                // stays and that cell is cleared.
                MoveCursor(CursorAfter(g, w.cursor, kBackspc, false));
                ClearCell(w.cursor);
                return Next::Stay;
            case kTab:
                EnterColourMode();
                return Next::Stay;
            case kCtrlRet:
                // The key is read again after the mode has changed, and ColourKey then writes the
                // text and closes the editor.
                platform::PushBackKey(kCtrlRet);
                EnterColourMode();
                return Next::Stay;
            default:
                if (IsTextCharacter(code)) TypeCharacter(code);
                return Next::Stay;
        }
    }
    bool handled     = false;
    const Next next  = SharedExtendedKey(code, &handled);
    if (handled) return next;
    switch (code) {
        case kLeft:
        case kRight:
        case kUp:
        case kDown:
        case kHome:
        case kEnd:
        case kPgUp:
        case kPgDn:
            MoveCursor(CursorAfter(g, w.cursor, code, true));
            return Next::Stay;
        case kDel:
            ClearCell(w.cursor);
            DrawCursor(true);
            return Next::Stay;
        case kAltC:
            // Clears only the cells the current geometry shows; the rest of the grid keeps its
            // content.
            for (int r = 0; r < g.rows; ++r) {
                for (int j = 0; j < g.columns; ++j) ClearCell(GridCursor{j, r});
            }
            MoveCursor(GridCursor{0, 0});
            return Next::Stay;
        case core::kKeyAltI:
            InsertCallsign();
            return Next::Stay;
        case kF10:
            ShowHelp(EditorHelp().c_str(), 173, 54, 9);
            return Next::Stay;
        default:
            return OtherExtendedKey(code);
    }
}

Next ColourKey(bool extended, int code) {
    WordsState& w = g_words;
    if (!extended) {
        if (code == kTab) {
            EnterEditMode();
        } else if (code == kCtrlRet) {
            // The one place where the text is laid over the TX-window; leaving with Escape keeps
            // text and colours but draws nothing there.
            WriteText();
            CloseEditor();
            return Next::Close;
        } else {
            // Letters are not text in this mode, so they go to the program's general letter
            // action.
            core::LetterAction(code);
        }
        return Next::Stay;
    }
    bool handled    = false;
    const Next next = SharedExtendedKey(code, &handled);
    if (handled) return next;
    switch (code) {
        case kUp:
        case kDown:
            w.sel_row = code == kUp ? 0 : 1;
            DrawMarker(true);
            return Next::Stay;
        case kLeft:
        case kRight:
            // Adding 2 modulo 3 is one step left without a negative value: Left from component 0
            // gives 2.
            w.component = (w.component + (code == kRight ? 1 : 2)) % 3;
            DrawMarker(true);
            return Next::Stay;
        case kPgUp:
        case kPgDn:
            StepColour(w.sel_row == 0, w.sel_row == 0 ? w.fg : w.bg, w.component, code == kPgUp);
            // Shows the new characters and the sample cell and also stores them in ColourArea.
            DrawPanel();
            return Next::Stay;
        case kF10:
            ShowHelp(ColourHelp().c_str(), 215, 54, 9);
            return Next::Stay;
        default:
            return OtherExtendedKey(code);
    }
}

void OpenEditor() {
    WordsState& w          = g_words;
    const WordsGeometry& g = Geo();
    // The icon is suspended before the panel saves the screen, and CloseEditor resumes it after
    // the screen is restored.
    store::SuspendStackIcon();
    w.area = OpenToolPanel(5, 236, 240 + g.width, 57 + g.height);
    DrawModeFrame(false, ui::kFrameSunken);
    DrawSmall("RGB", g.panel_x + 30, 66, 3);
    const uint8_t* area = ColourArea();
    // The set number is stored low byte first; the mask keeps only its lowest three bits.
    UseSet((area[0] | area[1] << 8) & 7);
    DrawPanel();
    w.colour_mode = false;
    w.cursor      = GridCursor{};
    DrawCursor(true);
    for (int r = 0; r < g.rows; ++r) {
        for (int j = 0; j < g.columns; ++j) {
            uint8_t& cell = w.grid[static_cast<std::size_t>(r * kGridColumns + j)];
            // Blanks become "_", the mark ClearCell also leaves, while text from an earlier
            // opening is shown again as it was.
            if (cell == ' ') cell = '_';
            DrawCell(j, r);
        }
    }
    DrawSmall("ENTER:", g.panel_x + 7, 120, 3);
    DrawSmall("Ctrl-Ret", g.panel_x + 1, 132, 3);
}

}  // namespace

void Words(int key) {
    // Must be set before OpenEditor, since Geo picks the layout by it.
    g_words.dx = key == core::kKeyAltW;
    OpenEditor();
    for (;;) {
        const int key_read  = rx::WaitKey();
        const bool extended = key_read == 0;
        const int code      = extended ? rx::WaitKey() : key_read;
        if (platform::BreakFlag.load() != 0) core::ExitProgram();
        // Tested on plain keys only, so an extended key with code 27 does not close the editor.
        if (!extended && code == kEscape) {
            CloseEditor();
            return;
        }
        // The mode is looked up for each key, so a key that changes it takes effect from the next
        // one. After Close the handler has already restored the screen.
        const Next next = g_words.colour_mode ? ColourKey(extended, code) : EditKey(extended, code);
        if (next == Next::Close) return;
    }
}

}  // namespace tools
