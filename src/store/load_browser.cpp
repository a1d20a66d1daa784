// The load browser: the panel under "Load ", the keys, the hand-offs to the
// other menus and the function keys, the readers behind Return, deletion by
// the real name that was listed, and the way back to the home directory.
#include "store/load_browser.h"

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
#include "store/load_with_kit.h"
#include "store/photo_cd.h"
#include "store/save.h"
#include "ui/dialogs.h"
#include "ui/popup.h"
#include "ui/text.h"

namespace store {

// Runs a key loop over one shared browser state: LoadBrowser opens the panel, enters the stored
// directory, reads it, and waits for keys until a handler reports that the panel is closed. Plain
// keys pass through OnKey, extended ones through OnExtended, and Return branches by what the
// selected row is: drive, directory, text file or picture. The drive and directory live in the
// configuration, so they outlast one opening, while g_save.load_list_valid tells whether the list
// can still be relied on.
LoadBrowserState g_load_browser{};

void ResetLoadBrowser() {
    g_load_browser = LoadBrowserState{};
    g_save.load_list_valid = false;
}

namespace {

constexpr int kColumn = 1;
constexpr int kEscape = 27, kReturn = 13, kCtrlReturn = 10, kCtrlD = 4, kTab = 9;
constexpr int kUp = 72, kDown = 80, kHome = 71, kPgUp = 73, kEnd = 79, kPgDn = 81;
constexpr int kLeft = 75, kRight = 77, kShiftTab = 15, kF10 = 68;

// Six rows in one literal, parted by zero bytes, so the row count cannot be found from the string
// itself. ShowHelp passes 6; a row added here needs that number changed too.
constexpr char kHelp[] =
    "       LOAD HELP WINDOW      \0"
    "  Up/down: Select file/drive.\0"
    "   Return: Copy to TX-window.\0"
    " Ctrl-Ret: Copy to RX-window.\0"
    "   Ctrl-D: Delete file.      \0"
    "  Press any key to continue..";
constexpr char kDeleteQuestion[] = " Delete file ? \0  Yes     No   ";

// A handler returning Closed has already run Close, so its callers must pass the value up without
// touching the panel again.
enum class Step : uint8_t { Stay, Closed };

core::LiveSettings& Live() { return core::g_config.live; }

// Hands out pointers into the live settings, not copies: a write through them changes the stored
// drive and directory at once. The sizeof is right only while LoadDirectory is an array in the
// settings.
BrowserPlace Place() {
    return BrowserPlace{kColumn, &Live().LoadDrive, Live().LoadDirectory, sizeof Live().LoadDirectory};
}

// Closing while the drive list (kind 0) is shown means that no directory was chosen, so the stored
// place is forgotten and the list is marked as a directory list that must be read again.
void Close(LoadBrowserState& b) {
    CloseListPanel(b.panel);
    ReturnHome(kColumn);
    if (b.list.kind == 0) {
        b.list.kind = 1;
        g_save.load_list_valid = false;
        ForgetPlace(Place());
    }
    b.open = false;
}

// The path window shows CurrentDirectory, not the stored setting, so the directory must have been
// entered before this runs.
void ReadAndShow(LoadBrowserState& b) {
    ReadDirectoryList(b.list, DriveLetter(Live().LoadDrive), false, kFileListEntries);
    g_save.load_list_valid = true;
    ShowListAnew(b.panel, b.list);
    ShowPathWindow(b.panel, CurrentDirectory(), 33);
}

void RedrawSelected(LoadBrowserState& b) { DrawListRow(b.panel, b.list, b.list.selected); }

// Turns the outcome of a move into screen work. Entered needs a whole new list, Refused just the
// selected row, and Lost ends the browser.
Step AfterPlaceChange(LoadBrowserState& b, PlaceChange change) {
    switch (change) {
    case PlaceChange::Entered: ReadAndShow(b); break;
    case PlaceChange::Refused: RedrawSelected(b); break;
    case PlaceChange::Stay: break;
    case PlaceChange::Lost:
        Close(b);
        // Close forgets the place only when the drive list was showing; a lost place has to be
        // forgotten whichever list was up.
        ForgetPlace(Place());
        g_save.load_list_valid = false;
        return Step::Closed;
    }
    return Step::Stay;
}

void WriteTxName(const std::string& name) {
    ui::TextCursor = ui::TextPoint{140, 160};
    ui::DrawText(name.c_str(), ui::kLabelFont, 0);
}

// Picture text is drawn on the screen, so with an icon file as target the key does nothing. Once
// the entry has passed its check the browser closes whether or not anything was drawn; the name is
// written only for a positive result.
Step OnTextFile(LoadBrowserState& b, int target) {
    if (target != kScreenTarget) return Step::Stay;
    const int i = b.list.selected;
    // The file may have been replaced or removed since the list was read, so the entry is checked
    // just before use.
    if (!EntryUnchanged(b.list, i)) {
        ShowDiskError(" File could not be opened ", 177, 54);
        RedrawSelected(b);
        return Step::Stay;
    }
    const std::string name = PaddedEntryName(b.list, i);
    ShowRowProgress(b.panel, b.list, " ...wait... ");
    const int drawn = ui::LoadOverlayTextFile(b.list.ids[static_cast<std::size_t>(i)].real.c_str());
    if (drawn > 0) WriteTxName(name);
    RedrawSelected(b);
    Close(b);
    return Step::Closed;
}

// Return loads at column 0 and Ctrl-Return at column 321. For an icon file the first test lets
// only Return through, so x is then 0.
Step OnPicture(LoadBrowserState& b, int target, int key) {
    if (target != kScreenTarget && key != kReturn) return Step::Stay;
    // Reception owns the RX-window while it runs. The browser stays open, so the operator can
    // still press Return for the TX-window.
    if (key == kCtrlReturn && core::g_program.run_state == core::RunState::Receive) {
        ui::ShowNotAllowedWhileReceiving();
        return Step::Stay;
    }
    const int i = b.list.selected;
    if (!EntryUnchanged(b.list, i)) {
        ShowDiskError(" File could not be opened ", 177, 54);
        RedrawSelected(b);
        return Step::Stay;
    }
    ShowRowProgress(b.panel, b.list, ".load file..");
    const std::string name = PaddedEntryName(b.list, i);
    // A reference into the list's own entry: the list must not be read again, nor this entry
    // replaced, until the loader has returned.
    const std::string& real = b.list.ids[static_cast<std::size_t>(i)].real;
    const int x = key == kReturn ? 0 : 321;
    // A failed load leaves the window as it was.
    uint16_t snapshot = kNoBlock;
    // An icon target keeps kNoBlock, as its rows do not go to a window, and the step after the
    // load then neither releases nor restores anything.
    if (target == kScreenTarget) snapshot = SaveWindowToXms(x == 0 ? kTxWindow : kRxWindow);
    // The extension alone picks the reader. Both return 1 for a loaded picture and otherwise show
    // their own error window, so no message is needed here.
    const int ok = EntryIsFileWithExtension(b.list, i, ".PCD") ? ReadPhotoCd(real.c_str(), target, x)
                                                               : LoadWithKit(real.c_str(), target, x);
    if (snapshot != kNoBlock) {
        if (ok == 1) XmsRelease(snapshot);
        else RestoreWindowFromXms(snapshot, x == 0 ? kTxWindow : kRxWindow);
    }
    if (ok == 1 && target == kScreenTarget && x == 0) WriteTxName(name);
    RedrawSelected(b);
    Close(b);
    return Step::Closed;
}

// The order of the tests matters: rows of a drive list are settled first, then the row leading to
// the drives, then directories, and only what is left is taken for a file.
Step OnReturn(LoadBrowserState& b, int target, int key) {
    FileList& l = b.list;
    if (l.count == 0) return Step::Stay;
    if (l.kind == 0) return AfterPlaceChange(b, EnterSelectedDrive(l, Place()));
    if (EntryIsDrives(l, l.selected)) {
        ReadDriveList(l);
        ShowListAnew(b.panel, l);
        // A drive list belongs to no directory, so the path window would show a stale path.
        RemovePathWindow(b.panel);
        return Step::Stay;
    }
    if (EntryIsDirectory(l, l.selected)) return AfterPlaceChange(b, EnterSelectedDirectory(b.panel, l, Place()));
    if (EntryIsFileWithExtension(l, l.selected, ".TXT")) return OnTextFile(b, target);
    // A deleted file leaves its marker row in the list, and that row must not be loaded.
    if (l.selected > 0 && IsKnownName(EntryText(l, l.selected)) &&
        std::string(EntryText(l, l.selected)) != kDeletedEntry)
        return OnPicture(b, target, key);
    return Step::Stay;
}

// Acts only on a file row of a directory list. Row 0, directories, rows already marked deleted and
// unknown names return before the question is asked.
void OnDelete(LoadBrowserState& b) {
    FileList& l = b.list;
    const int i = l.selected;
    if (l.kind != 1 || i == 0 || EntryIsDirectory(l, i) || std::string(EntryText(l, i)) == kDeletedEntry ||
        !IsKnownName(EntryText(l, i)))
        return;
    // Answer 0 is the first choice, Yes; any other result leaves the file alone.
    if (ui::ChoiceDialog(kDeleteQuestion, 177, 54, 2, 2, 1) == 0) {
        ShowRowProgress(b.panel, l, " ...wait... ");
        // Deleted by the real name listed, and only while it is still that file.
        const std::string& real = l.ids[static_cast<std::size_t>(i)].real;
        if (!EntryUnchanged(l, i) || platform::DosDelete(real.c_str()) != platform::kDosOk) {
            ShowDiskError(" File could not be deleted ", 177, 54);
        } else {
            g_save.load_list_valid = false;
            // The row is overwritten, not removed, so the other rows and the selection keep their
            // indices. This must follow DosDelete, because real refers to the id that is cleared
            // here.
            SetEntry(l, i, kDeletedEntry, FileEntryId{});
        }
    }
    RedrawSelected(b);
}

void ShowHelp() {
    ui::OpenPopup(kHelp, 70, 54, 6);
    rx::WaitWholeKey();
    ui::ClosePopup();
}

// The panel is closed first, then the letter is pushed back for the next reader of the keyboard,
// which opens the other menu.
Step HandOff(LoadBrowserState& b, int letter) {
    Close(b);
    platform::PushBackKey(letter);
    return Step::Closed;
}

Step OnExtended(LoadBrowserState& b, int target, int code) {
    const bool screen = target == kScreenTarget;
    switch (code) {
    case kUp: case kDown: case kHome: case kPgUp: case kEnd: case kPgDn:
        MoveSelection(b.panel, b.list, code);
        return Step::Stay;
    case kF10:
        if (screen) ShowHelp();
        return Step::Stay;
    case kRight:
        return screen ? HandOff(b, 'S') : Step::Stay;
    case kLeft: case kShiftTab:
        return screen ? HandOff(b, 'M') : Step::Stay;
    case core::kKeyAltX:
        if (core::AskExit()) {
            Close(b);
            core::ExitProgram();
        }
        return Step::Stay;
    default: break;
    }
    // Two bits decide what follows: without the function-key bit the code is ignored, and without
    // the repaint bit the panel is still intact and the browser goes on.
    const int f = core::FilterExtendedKey(code);
    if ((f & core::kFunctionKeyBit) == 0) return Step::Stay;
    controls::handleFunctionKey(code);
    if ((f & core::kRepaintBit) == 0) return Step::Stay;
    // The screen was drawn anew: the browser reopens from the main loop, but
    // not for an icon file, whose load the reopened browser could not finish.
    Close(b);
    if (screen) platform::PushBackKey('l');
    return Step::Closed;
}

// Letters outside this set, L included, go to core::LetterAction and leave the browser open.
bool IsMenuHandOffLetter(int key) {
    switch (key) {
    case 'F': case 'f': case 'M': case 'm': case 'P': case 'p': case 'S': case 's': case 'W': case 'w':
        return true;
    default:
        return false;
    }
}

Step OnKey(LoadBrowserState& b, int target, int key) {
    const bool screen = target == kScreenTarget;
    switch (key) {
    case kEscape:
        Close(b);
        return Step::Closed;
    case kReturn: case kCtrlReturn:
        return OnReturn(b, target, key);
    case kCtrlD:
        OnDelete(b);
        return Step::Stay;
    case kTab:
        return screen ? HandOff(b, 'S') : Step::Stay;
    default: break;
    }
    // With an icon file as target no letter is handed off; the menu letters reach LetterAction
    // like the others.
    if (screen && IsMenuHandOffLetter(key)) return HandOff(b, key);
    core::LetterAction(key);
    return Step::Stay;
}

}  // namespace

void LoadBrowser(int target) {
    LoadBrowserState& b = g_load_browser;
    b.open = true;
    OpenBrowserPanel(b.panel, kColumn);
    if (!EnterStoredPlace(b.panel, b.list, Place())) {
        AfterPlaceChange(b, PlaceChange::Lost);
        return;
    }
    // Read on every opening: the directory may have changed while closed.
    ReadAndShow(b);
    for (;;) {
        int key = rx::WaitKey();
        // Tested before the key is looked at, so that a break ends the program with the panel
        // closed and the home directory restored.
        if (platform::BreakFlag.load() != 0) {
            Close(b);
            core::ExitProgram();
        }
        Step step = Step::Stay;
        // A zero announces an extended key whose code comes with the next read. The same number
        // means different keys in the two cases: 72 alone is the letter H, but after a zero it is
        // the up arrow.
        if (key == 0) {
            const int code = rx::WaitKey();
            step = OnExtended(b, target, code);
        } else {
            step = OnKey(b, target, key);
        }
        if (step == Step::Closed) return;
    }
}

}  // namespace store
