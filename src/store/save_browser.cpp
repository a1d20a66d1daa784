// The save browser: the panel under "Save ", the save list ending with the
// autosave entry, format cycling, typed names with the overwrite question,
// the save itself, the hand-offs, and the way back to the home directory.
#include "store/save_browser.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "controls/function_keys.h"
#include "core/config.h"
#include "core/exit.h"
#include "core/main_loop.h"
#include "core/state.h"
#include "platform/dosfs.h"
#include "platform/keyboard.h"
#include "rx/receive_control.h"
#include "store/image_store.h"
#include "store/save.h"
#include "store/writers.h"
#include "ui/dialogs.h"
#include "ui/popup.h"
#include "ui/text.h"

namespace store {

// Runs the save dialogue as a key loop. SaveBrowser opens the panel, enters the stored directory,
// reads the list and passes plain keys to OnKey and those announced by a 0 to OnExtended, until a
// handler returns Step::Closed. The last entry of a directory list is the autosave entry; its text
// is the name that Save writes, whether numbered or typed over by TypeName. The format chosen here
// lives in g_save_browser and is mirrored in g_save.live_save_format, which Close sets back to the
// configured one. Handlers call Close before they report Closed or exit the program.
SaveBrowserState g_save_browser{};

void ResetSaveBrowser() {
    g_save_browser = SaveBrowserState{};
    g_save.save_list_valid = false;
}

namespace {

constexpr int kColumn = 2;
constexpr int kMaxDirectoryIndex = 147;
constexpr int kEscape = 27, kReturn = 13, kCtrlReturn = 10, kCtrlD = 4, kTab = 9, kBackspace = 8;
// These are second codes, read after a 0, and overlap with characters: 72 is Up here but 'H' as a
// plain key. They belong in OnExtended, not in OnKey.
constexpr int kUp = 72, kDown = 80, kHome = 71, kPgUp = 73, kEnd = 79, kPgDn = 81;
constexpr int kLeft = 75, kRight = 77, kShiftTab = 15, kF2 = 60, kF10 = 68;

// Rows are divided by NUL characters, and their number has to match the last argument of
// OpenPopup: 9 for this text, 3 for kNamePopup.
constexpr char kHelp[] =
    "             SAVE HELP WINDOW               \0"
    "To select a new drive or directory move the \0"
    "selection window to the drv or dir and press\0"
    "return. To store an image under the autosave\0"
    "number, select the auto number and press the\0"
    "retrun key. A filename can be entered also. \0"
    "  Ctr-D: reset the autosave number to 0001. \0"
    "<-/-> keys: select non-default image format.\0"
    "        Press any key to continue..         ";
constexpr char kNamePopup[] =
    " Enter save filename \0"
    "                     \0"
    "                     ";
constexpr char kOverwriteQuestion[] = " Overwrite file ? \0   Yes      No    ";

// Closed means that the panel is already gone and SaveBrowser must return without touching it
// again.
enum class Step : uint8_t { Stay, Closed };

core::LiveSettings& Live() { return core::g_config.live; }

bool SaveModeOn() {
    return (Live().OptionFlags & (core::opt::FastSave | core::opt::AutoSave)) != 0;
}

// An empty list also gives 0, so callers that use the entry have to check count themselves.
int AutosaveIndex(const SaveBrowserState& b) { return b.list.count > 0 ? b.list.count - 1 : 0; }

// Kind 1 is a directory list and kind 0 the drive list, which has no autosave entry.
bool OnAutosave(const SaveBrowserState& b) {
    return b.list.kind == 1 && b.list.count > 0 && b.list.selected == AutosaveIndex(b);
}

void SetAutosaveEntry(SaveBrowserState& b) {
    if (b.list.kind != 1 || b.list.count == 0) return;
    // Building the name can move the live counter past files that exist, so the entry shows a
    // number that is free at this moment.
    SetEntry(b.list, AutosaveIndex(b), AutosaveName(b.format), FileEntryId{});
}

// Live format back to the configured one, the entry rebuilt and redrawn.
void RefreshAutosave(SaveBrowserState& b) {
    b.format = ConfiguredSaveFormat();
    g_save.live_save_format = b.format;
    SetAutosaveEntry(b);
    DrawListRow(b.panel, b.list, AutosaveIndex(b));
}

// Points into the live settings rather than at copies, so a change of drive or directory can be
// written straight into the configuration.
BrowserPlace Place() {
    return BrowserPlace{kColumn, &Live().SaveDrive, Live().SaveDirectory, sizeof Live().SaveDirectory};
}

void ReadSaveList(SaveBrowserState& b) {
    // Each reading starts from the configured format again, so one chosen with the arrow keys does
    // not survive a change of directory.
    b.format = ConfiguredSaveFormat();
    g_save.live_save_format = b.format;
    ReadDirectoryList(b.list, DriveLetter(Live().SaveDrive), true, kMaxDirectoryIndex + 1);
    // The count rises before the entry is set, because SetAutosaveEntry writes at count - 1. Five
    // entries read give a count of 6, and the autosave name goes to index 5.
    b.list.count = static_cast<uint8_t>(b.list.count + 1);
    SetAutosaveEntry(b);
    g_save.save_list_valid = true;
    ShowListAnew(b.panel, b.list);
    ShowPathWindow(b.panel, CurrentDirectory(), 23);
}

void Close(SaveBrowserState& b) {
    // Has to come before the panel is closed, since it redraws a row in it.
    if (OnAutosave(b)) RefreshAutosave(b);
    CloseListPanel(b.panel);
    ReturnHome(kColumn);
    // Closed while the drive list was showing: no directory was chosen, so the list is marked as a
    // directory list to be read anew and the place is forgotten.
    if (b.list.kind == 0) {
        b.list.kind = 1;
        g_save.save_list_valid = false;
        ForgetPlace(Place());
    }
    g_save.live_save_format = ConfiguredSaveFormat();
    g_save.save_browser_open = false;
}

void RedrawSelected(SaveBrowserState& b) { DrawListRow(b.panel, b.list, b.list.selected); }

// Turns the result of a move into the next step. Entered reads the new directory, Refused repaints
// the row, and Lost closes the browser because there is no directory left to show.
Step AfterPlaceChange(SaveBrowserState& b, PlaceChange change) {
    switch (change) {
    case PlaceChange::Entered: ReadSaveList(b); break;
    case PlaceChange::Refused: RedrawSelected(b); break;
    case PlaceChange::Stay: break;
    case PlaceChange::Lost:
        Close(b);
        ForgetPlace(Place());
        g_save.save_list_valid = false;
        return Step::Closed;
    }
    return Step::Stay;
}

// Writes the source under the autosave entry's name; closes the browser.
Step Save(SaveBrowserState& b, int source) {
    const char* entry = EntryText(b.list, AutosaveIndex(b));
    // An underscore cannot be typed in the name popup, so this prefix marks the automatic name
    // reliably.
    const bool automatic = std::strncmp(entry, "PIC_", 4) == 0;
    // The automatic name is built again, so a file written since the list was drawn is skipped. A
    // typed name is taken from the entry as it stands.
    std::string name = automatic ? AutosaveName(b.format) : SaveFileName(entry);
    // Only a typed name can hit an existing file and needs the question. Any answer but the first,
    // Yes, drops the typed name, restores the autosave entry and keeps the browser open.
    if (!automatic && platform::DosFileExists(SavePath(name.c_str()).c_str()) &&
        ui::ChoiceDialog(kOverwriteQuestion, 247, 54, 2, 2, 1) != 0) {
        SetAutosaveEntry(b);
        RedrawSelected(b);
        return Step::Stay;
    }
    ShowRowProgress(b.panel, b.list, " ...wait... ");
    // The format is this browser's own, whatever an AUTO SAVE during the
    // writing sets (a stack source is pinned by its caller).
    WritePicture(b.format, SavePath(name.c_str()).c_str(), source, 1);
    // The number is used up whether or not the write succeeded, as in FastSave. A typed name
    // leaves the counter alone.
    if (automatic) Live().PictureCounter = NextCounter(Live().PictureCounter);
    SetAutosaveEntry(b);
    if (SaveModeOn()) {
        // The field shows what F5 would use, so its extension follows the configured format and
        // not the one just saved with.
        std::snprintf(g_save.autosave_name, sizeof g_save.autosave_name, "%s",
                      AutosaveName(ConfiguredSaveFormat()).c_str());
        ui::TextCursor = ui::TextPoint{455, 160};
        ui::DrawText(g_save.autosave_name, ui::kLabelFont, 0);
    }
    DrawListRows(b.panel, b.list);
    b.list.kind = 1;
    g_save.load_list_valid = false;
    g_save.save_list_valid = false;
    Close(b);
    return Step::Closed;
}

void DrawNameChar(int position, char c, int scheme) {
    // Characters are 9 pixels apart: position 0 is drawn at 135 and position 7 at 198.
    ui::TextCursor = ui::TextPoint{static_cast<uint16_t>(135 + 9 * position), 121};
    const char text[2] = {c, '\0'};
    ui::DrawText(text, ui::kLabelFont, scheme);
}

// The typed-name popup; true when a name was accepted into the entry.
bool TypeName(SaveBrowserState& b, int first_key) {
    // Points into the list itself. The text must be at least 8 characters long, which PIC_nnnn
    // with its extension is, since the extension is read from offset 8.
    char* entry = b.list.entries[static_cast<std::size_t>(AutosaveIndex(b))].data();
    ui::OpenPopup(kNamePopup, 110, 93, 3);
    ui::TextCursor = ui::TextPoint{135, 121};
    char blank[13];
    // Eight blanks and the extension, for example ".JPG", so the user types in front of a fixed
    // ending.
    std::snprintf(blank, sizeof blank, "        %.4s", entry + 8);
    ui::DrawText(blank, ui::kLabelFont, 3);
    TypedName name;
    int blanked = -1;
    bool done = false;
    // The letter that opened the popup goes through the same routine as later keys and becomes the
    // first character of the name.
    int pos = TypedNameKey(name, first_key, &blanked, &done);
    if (pos >= 0) DrawNameChar(pos, name.buffer[pos], 4);
    while (!done) {
        const int key = rx::WaitKey();
        // The popup lies over the panel and is closed first; Close then returns to the home
        // directory before the program ends.
        if (platform::BreakFlag.load() != 0) {
            ui::ClosePopup();
            Close(b);
            core::ExitProgram();
        }
        if (key == 0) {
            // Reads and drops the second code of an extended key; otherwise Up, code 72, would
            // type an 'H'.
            rx::WaitKey();
            continue;
        }
        // Reset for every key, because TypedNameKey writes it only when a character is erased.
        blanked = -1;
        pos = TypedNameKey(name, key, &blanked, &done);
        if (pos >= 0) DrawNameChar(pos, name.buffer[pos], 4);
        if (blanked >= 0) DrawNameChar(blanked, ' ', 3);
    }
    ui::ClosePopup();
    if (!name.accepted) return false;
    // Replaces just the 8 name characters and keeps the extension behind them. SaveFileName later
    // cuts the name at the first '$'.
    std::memcpy(entry, name.buffer, 8);
    return true;
}

void ShowHelp() {
    ui::OpenPopup(kHelp, 20, 54, 9);
    rx::WaitWholeKey();
    ui::ClosePopup();
}

Step HandOff(SaveBrowserState& b, int letter) {
    // The panel is closed first; the letter pushed back is then the next key read, by whoever
    // waits for keys after the browser.
    Close(b);
    platform::PushBackKey(letter);
    return Step::Closed;
}

void CycleFormat(SaveBrowserState& b, int step) {
    // Adding 8 keeps the value from going negative: one step left of 0 is 7, the TIF entry, and
    // one step right of 7 is 0.
    b.format = static_cast<uint8_t>((b.format + 8 + step) % 8);
    g_save.live_save_format = b.format;
    SetAutosaveEntry(b);
    const int row = b.list.selected - b.list.firstVisible;
    // List rows are 13 pixels high from 64 on, so the fourth visible row is at 103. The format's
    // name is drawn over the file name until the row is next redrawn.
    ui::TextCursor = ui::TextPoint{153, static_cast<uint16_t>(64 + 13 * row)};
    ui::DrawText(kSaveFormats[b.format].name, ui::kSmallFont, 3);
}

Step OnExtended(SaveBrowserState& b, int source, int code) {
    const bool screen = source == kScreenSource;
    switch (code) {
    case kUp:
        RefreshAutosave(b);
        MoveSelection(b.panel, b.list, code);
        return Step::Stay;
    case kDown: case kHome: case kPgUp: case kEnd: case kPgDn:
        MoveSelection(b.panel, b.list, code);
        return Step::Stay;
    case kLeft: case kShiftTab:
        // On the autosave entry the left and right keys choose the format. On other entries they
        // leave for another function, and only when the screen is the source.
        if (OnAutosave(b)) {
            CycleFormat(b, -1);
            return Step::Stay;
        }
        return screen ? HandOff(b, 'L') : Step::Stay;
    case kRight:
        if (OnAutosave(b)) {
            CycleFormat(b, 1);
            return Step::Stay;
        }
        return screen ? HandOff(b, 'F') : Step::Stay;
    case kF10:
        if (screen) ShowHelp();
        return Step::Stay;
    case core::kKeyAltX:
        if (core::AskExit()) {
            Close(b);
            core::ExitProgram();
        }
        return Step::Stay;
    case kF2:
        // The configuration may change the save settings: the browser does not reopen.
        Close(b);
        g_save.save_list_valid = false;
        controls::handleFunctionKey(code);
        return Step::Closed;
    default: break;
    }
    const int f = core::FilterExtendedKey(code);
    if ((f & core::kFunctionKeyBit) == 0) return Step::Stay;
    controls::handleFunctionKey(code);
    // The function key has repainted the screen, so the panel can no longer stay. The 's' pushed
    // back opens the browser again, for the screen source only.
    if ((f & core::kRepaintBit) != 0) {
        Close(b);
        if (screen) platform::PushBackKey('s');
        return Step::Closed;
    }
    // F5 inside the browser saved a picture: the list shows the next number.
    if (!g_save.save_list_valid && b.list.kind == 1) ReadSaveList(b);
    return Step::Stay;
}

bool IsHandOffLetter(int key) {
    switch (key) {
    case 'F': case 'f': case 'L': case 'l': case 'M': case 'm': case 'P': case 'p': case 'W': case 'w':
        return true;
    default:
        return false;
    }
}

bool IsLetter(int key) { return (key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z'); }

Step OnKey(SaveBrowserState& b, int source, int key) {
    const bool screen = source == kScreenSource;
    FileList& l = b.list;
    switch (key) {
    case kEscape:
        Close(b);
        return Step::Closed;
    case kCtrlD:
        if (OnAutosave(b)) {
            // AutosaveName still skips existing files, so with PIC_0001 to PIC_0003 present in the
            // chosen format the entry shows PIC_0004.
            Live().PictureCounter = 1;
            ShowAutosaveName(0);
            SetAutosaveEntry(b);
            RedrawSelected(b);
        }
        return Step::Stay;
    case kTab:
        return screen ? HandOff(b, 'F') : Step::Stay;
    case kReturn: case kCtrlReturn:
        if (l.count == 0) return Step::Stay;
        // In the drive list Return picks a drive, so this has to be decided before the entry is
        // examined as a directory or a file.
        if (l.kind == 0) return AfterPlaceChange(b, EnterSelectedDrive(l, Place()));
        if (EntryIsDrives(l, l.selected)) {
            ReadDriveList(l);
            ShowListAnew(b.panel, l);
            RemovePathWindow(b.panel);
            return Step::Stay;
        }
        if (EntryIsDirectory(l, l.selected)) return AfterPlaceChange(b, EnterSelectedDirectory(b.panel, l, Place()));
        // Ctrl-Return opens drives and directories like Return, but does not save.
        if (OnAutosave(b) && key == kReturn) return Save(b, source);
        return Step::Stay;
    default: break;
    }
    // Tested before the hand-off letters, so on the autosave entry F, L, M, P and W begin a file
    // name instead of leaving the browser.
    if (IsLetter(key) && OnAutosave(b)) {
        if (TypeName(b, key)) return Save(b, source);
        // The popup was cancelled or left empty; the entry is rebuilt and its row repainted.
        SetAutosaveEntry(b);
        RedrawSelected(b);
        return Step::Stay;
    }
    if (screen && IsHandOffLetter(key)) return HandOff(b, key);
    core::LetterAction(key);
    return Step::Stay;
}

}  // namespace

// Joins the name in positions 0 to 7, cut at the first '$', with the extension of up to 4
// characters at offset 8: "SUNSET$$.JPG" gives "SUNSET.JPG". The entry must have at least 8
// characters before its end.
std::string SaveFileName(const char* entry) {
    std::string name;
    for (int i = 0; i < 8 && entry[i] != '\0' && entry[i] != '$'; ++i) name += entry[i];
    return name + std::string(entry + 8, strnlen(entry + 8, 4));
}

// Applies one key to the name and draws nothing. It returns the position of the character to draw,
// or -1 when there is none; an erased position is reported through blanked instead.
int TypedNameKey(TypedName& name, int key, int* blanked, bool* done) {
    *done = false;
    if (key == kEscape) {
        *done = true;
        name.accepted = false;
        return -1;
    }
    if (key == kReturn) {
        *done = true;
        // Return on an empty name ends the input like Escape, without accepting it.
        name.accepted = name.count > 0;
        return -1;
    }
    if (key == kBackspace) {
        if (name.count == 0) return -1;
        --name.count;
        name.buffer[name.count] = '$';
        *blanked = name.count;
        return -1;
    }
    const bool digit = key >= '0' && key <= '9';
    // A name begins with a letter; typed names are kept in capitals.
    if (!IsLetter(key) && !(digit && name.count > 0)) return -1;
    const char c = static_cast<char>(key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key);
    // When 8 characters are in, a further one replaces the last: "ABCDEFGH" and then X gives
    // "ABCDEFGX".
    const int position = name.count < 8 ? name.count : 7;
    name.buffer[position] = c;
    if (name.count < 8) ++name.count;
    return position;
}

void SaveBrowser(int source) {
    SaveBrowserState& b = g_save_browser;
    g_save.save_browser_open = true;
    OpenBrowserPanel(b.panel, kColumn);
    if (!EnterStoredPlace(b.panel, b.list, Place())) {
        // Nothing has been read yet, but the panel is open, so the Lost path is used to close it
        // and return home.
        AfterPlaceChange(b, PlaceChange::Lost);
        return;
    }
    ReadSaveList(b);
    for (;;) {
        const int key = rx::WaitKey();
        // Tested after each wait and before the key is used, since the wait may have ended because
        // of the break and not a key press.
        if (platform::BreakFlag.load() != 0) {
            Close(b);
            core::ExitProgram();
        }
        const Step step = key == 0 ? OnExtended(b, source, rx::WaitKey()) : OnKey(b, source, key);
        if (step == Step::Closed) return;
    }
}

}  // namespace store
