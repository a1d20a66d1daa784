// The browsers' shared file list: entry texts, directory and drive lists read
// once per reading, the list panel and path window under the menu buttons,
// and the drive and directory changes with their Abort/Retry questions.
#include "store/file_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/config.h"
#include "core/main_screen.h"
#include "core/state.h"
#include "platform/dosfs.h"
#include "rx/receive_control.h"
#include "ui/dialogs.h"
#include "ui/popup.h"
#include "ui/text.h"
#include "ui/video.h"
#include "ui/widgets.h"

namespace store {
namespace {

// Inclusive limit for a whole absolute path in PathFitsLocation; a path of 255 bytes takes 256
// with its closing zero.
constexpr std::size_t kMaxPathBytes = 255;

// Bytes the small font shows as themselves; others are shown as "_".
char Shown(char c) {
    // Works byte by byte, so the length stays the same: a two-byte UTF-8 letter becomes two
    // underscores.
    const auto u = static_cast<unsigned char>(c);
    return (u >= 32 && u < 127) ? c : '_';
}

// Pads short texts and cuts long ones. SetEntry copies exactly 12 bytes and relies on this length.
std::string Fit12(std::string s) {
    s.resize(12, ' ');
    return s;
}

int PanelX(int column) { return 70 * column; }

void DiskPopupWait() {
    rx::WaitWholeKey();
}

}  // namespace

// The comparison is case-sensitive, so "A.BMP" passes and "a.bmp" does not. The minimum of 5
// leaves at least one character before the extension; ".BMP" alone is refused.
bool IsKnownName(const char* name) {
    if (name == nullptr) return false;
    const std::size_t n = std::strlen(name);
    if (n < 5) return false;
    for (const char* ext : KnownExtensions)
        if (std::memcmp(name + n - 4, ext, 4) == 0) return true;
    return false;
}

// The template is already 12 characters long; the letter and colon replace the blanks at offsets
// 10 and 11.
std::string DrivesEntryText(char drive_letter) {
    std::string s = "drives:     ";
    s[10] = drive_letter;
    s[11] = ':';
    return s;
}

// The letter must stay the first character, because EnterSelectedDrive works out the drive number
// from it.
std::string DriveListText(char drive_letter) { return Fit12(std::string(1, drive_letter) + ":"); }

// Nine name characters, then the mark at offset 9, where EntryIsDirectory looks for it:
// "PICTURES.OLD" becomes "PICTURES.<d>". Different directories can therefore share one text; the
// entry's id tells them apart.
std::string DirectoryEntryText(const std::string& shown_name) {
    std::string s;
    for (char c : shown_name) {
        if (s.size() == 9) break;
        s += Shown(c);
    }
    s.resize(9, ' ');
    return s + "<d>";
}

// Puts the extension at offset 8, where EntryIsFileWithExtension compares it: "CAT.BMP" becomes
// "CAT     .BMP". A name without a dot is all base and is cut to 8 characters.
std::string FileEntryText(const std::string& short_name) {
    const std::size_t dot = short_name.find('.');
    std::string base = short_name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : short_name.substr(dot);
    base.resize(8, ' ');
    return Fit12(base + ext);
}

// Past the end the result is 12 blanks, so drawing such a row wipes the text a longer list left
// there. Otherwise the pointer leads into the list itself and shows whatever a later SetEntry or
// reading puts there.
const char* EntryText(const FileList& list, int i) {
    if (i < 0 || i >= list.count) return "            ";
    return list.entries[static_cast<std::size_t>(i)].data();
}

// Checks against the capacity, not count, because the readers fill entries first and set count
// last. It leaves count alone, and an index out of range is ignored.
void SetEntry(FileList& list, int i, const std::string& text, const FileEntryId& id) {
    if (i < 0 || i >= kFileListEntries) return;
    auto& e = list.entries[static_cast<std::size_t>(i)];
    std::string t = Fit12(text);
    std::memcpy(e.data(), t.data(), 12);
    e[12] = '\0';
    list.ids[static_cast<std::size_t>(i)] = id;
}

bool EntryIsDrives(const FileList& list, int i) {
    return list.kind == 1 && i == 0 && std::strncmp(EntryText(list, 0), "drives:", 7) == 0;
}

// Entry 0 is excluded since it holds the "drives:" line. In a drive list, kind 0 makes the answer
// false for every index.
bool EntryIsDirectory(const FileList& list, int i) {
    return list.kind == 1 && i > 0 && i < list.count && std::strcmp(EntryText(list, i) + 9, "<d>") == 0;
}

// Decided by the real name, not by the position: the sort does not guarantee that ".." comes first
// among the directories.
bool EntryIsParent(const FileList& list, int i) {
    return EntryIsDirectory(list, i) && list.ids[static_cast<std::size_t>(i)].real == "..";
}

// The extension must supply four bytes including its dot, such as ".BMP"; they are compared with
// offsets 8 to 11 of the entry text.
bool EntryIsFileWithExtension(const FileList& list, int i, const char* extension) {
    if (list.kind != 1 || i <= 0 || i >= list.count || EntryIsDirectory(list, i)) return false;
    const char* t = EntryText(list, i);
    return std::strcmp(t, kDeletedEntry) != 0 && std::memcmp(t + 8, extension, 4) == 0;
}

// Closes the gap between base and extension: "CAT     .BMP" becomes "CAT.BMP     ".
std::string PaddedEntryName(const FileList& list, int i) {
    std::string name;
    for (const char* t = EntryText(list, i); *t != '\0'; ++t)
        if (*t != ' ') name += *t;
    return Fit12(name);
}

// 1 gives A and 26 gives Z; a number outside that range falls back to C, so messages still show a
// letter.
char DriveLetter(uint16_t drive) {
    return drive >= 1 && drive <= 26 ? static_cast<char>('A' + drive - 1) : 'C';
}

std::string CurrentDirectory() {
    char path[4096];
    if (platform::DosGetCurrentDirectory(path, sizeof path) != platform::kDosOk) return "";
    return path;
}

void ReadDirectoryList(FileList& list, char drive_letter, bool dirs_only, int max_entries) {
    // At least 1 keeps room for the "drives:" entry; the upper bound keeps the count within the
    // arrays and within its uint8_t.
    max_entries = std::clamp(max_entries, 1, kFileListEntries);
    // The reset also puts the selection and scroll position back to the top and drops the old ids.
    list = FileList{};
    SetEntry(list, 0, DrivesEntryText(drive_letter), FileEntryId{});
    int n = 1;
    struct Item {
        std::string text;
        FileEntryId id;
    };
    std::vector<Item> dirs, files;
    std::vector<platform::DosDirEntry> entries;
    // One listing per reading, reused for directories and files alike.
    platform::DosListDirectory(".", &entries, rx::DisplayPump);
    // The parent is added by hand, because the loop below skips names with a leading dot, ".."
    // among them. At the root there is nowhere to go up to.
    const bool root = CurrentDirectory() == "/";
    if (!root) {
        platform::DosDirEntry parent;
        platform::DosFileIdentity("..", &parent.inode, &parent.device);
        dirs.push_back({DirectoryEntryText(".."), {"..", parent.inode, parent.device}});
    }
    for (const platform::DosDirEntry& e : entries) {
        if (e.real.empty() || e.real[0] == '.') continue;   // hidden
        // The id keeps the real name beside the shortened text, since the text alone cannot lead
        // back to the file.
        FileEntryId id{e.real, e.inode, e.device};
        if ((e.attributes & platform::kAttrDirectory) != 0) {
            // A name with a dot is shown by its first characters; others by the 8.3 name.
            const bool dotted = e.short_name.find('.') != std::string::npos;
            dirs.push_back({DirectoryEntryText(dotted ? e.real : e.short_name), id});
        } else if (!dirs_only && IsKnownName(e.short_name.c_str())) {
            files.push_back({FileEntryText(e.short_name), id});
        }
    }
    // Orders by the shown text, not the real name. A text starting with '-' sorts before "..", and
    // the stable sort keeps entries with equal texts in listing order.
    auto by_text = [](const Item& a, const Item& b) { return a.text < b.text; };
    std::stable_sort(dirs.begin(), dirs.end(), by_text);
    std::stable_sort(files.begin(), files.end(), by_text);
    // Directories go in first, so when the list is full it is files that drop out first. With the
    // limit at 150, entry 0 leaves 149 places for both groups.
    for (const Item& d : dirs) {
        if (n >= max_entries) break;
        SetEntry(list, n++, d.text, d.id);
    }
    for (const Item& f : files) {
        if (n >= max_entries) break;
        SetEntry(list, n++, f.text, f.id);
    }
    list.count = static_cast<uint8_t>(n);
    list.kind = 1;
}

// Finds drives by selecting each in turn, which moves the current drive, so the one in use is
// noted first and selected again afterwards. Missing drives leave no gap: with only A and C
// present, C is entry 1.
void ReadDriveList(FileList& list) {
    const int kept = platform::DosCurrentDrive();
    list = FileList{};
    int n = 0;
    for (int d = 1; d <= 26; ++d)
        if (platform::DosSelectDrive(d) == platform::kDosOk)
            SetEntry(list, n++, DriveListText(static_cast<char>('A' + d - 1)), FileEntryId{});
    platform::DosSelectDrive(kept);
    list.count = static_cast<uint8_t>(n);
    list.kind = 0;
}

// The stored name is relative, so this holds only while the listed directory is still current.
// Entries without a real name, such as "drives:" and those of the drive list, give false.
bool EntryUnchanged(const FileList& list, int i) {
    if (i < 0 || i >= list.count) return false;
    const FileEntryId& id = list.ids[static_cast<std::size_t>(i)];
    uint64_t inode = 0, device = 0;
    // The file layer trims trailing blanks from names: such a name would reach another file.
    if (!id.real.empty() && (id.real.back() == ' ' || id.real.back() == '\t')) return false;
    if (id.real.empty() || !platform::DosFileIdentity(id.real.c_str(), &inode, &device)) return false;
    // Both numbers must match, as an inode number is unique only within its device.
    return inode == id.inode && device == id.device;
}

// Changes a local copy of the button record, so the style and scheme set here last for this
// drawing only.
void DrawMenuButtonOpen(int column, bool open) {
    ui::ButtonRecord b = core::MenuButton(column);
    b.style = open ? 130 : 132;
    b.scheme = open ? 1 : 0;
    ui::DrawButton(b);
}

// Overwrites the whole panel record, including the handles of saved screen areas, so a panel still
// open must be closed first or its background can no longer be restored.
void OpenBrowserPanel(BrowserPanel& panel, int column) {
    panel = BrowserPanel{};
    panel.column = column;
    DrawMenuButtonOpen(column, true);
    OpenListPanel(panel);
}

// Saves the background before painting over it; CloseListPanel needs that copy. For column 1 the
// fill runs from x 73 to 177.
void OpenListPanel(BrowserPanel& panel) {
    const int x = PanelX(panel.column);
    panel.area = ui::SaveArea(x + 3, 56, x + 107, 147);
    ui::FillRect(x + 3, 56, x + 107, 146, 128, 128, 128);
    ui::DrawFrame(ui::FrameRecord{static_cast<int16_t>(x + 5), 56, 100, 90, 3, 2});
    // No frame is drawn yet, so DrawSelectionFrame must not draw over an old one.
    panel.frame_row = -1;
}

// For an open panel: its area is restored without a test, unlike the path window's. The path
// window was saved later and is given back first.
void CloseListPanel(BrowserPanel& panel) {
    RemovePathWindow(panel);
    DrawMenuButtonOpen(panel.column, false);
    ui::RestoreArea(panel.area);
    panel.area = 0xFFFF;
}

// The index counts from the start of the list; an entry scrolled out of view is skipped. Row 0 has
// its text at y 64 and row 5 at 129.
void DrawListRow(const BrowserPanel& panel, const FileList& list, int index) {
    const int row = index - list.firstVisible;
    if (row < 0 || row >= kPanelRows) return;
    ui::TextCursor = ui::TextPoint{static_cast<uint16_t>(PanelX(panel.column) + 13),
                                   static_cast<uint16_t>(64 + 13 * row)};
    ui::DrawText(EntryText(list, index), ui::kSmallFont, 3);
}

// Goes through all six rows even when the list is shorter, so that leftover texts are blanked.
void DrawListRows(const BrowserPanel& panel, const FileList& list) {
    for (int r = 0; r < kPanelRows; ++r) DrawListRow(panel, list, list.firstVisible + r);
}

// Draws over the old frame before drawing the new one; in this order the frame stays visible when
// the row has not changed. Row 2 has its frame at y 87, three pixels above its text at 90.
void DrawSelectionFrame(BrowserPanel& panel, const FileList& list) {
    const int x = PanelX(panel.column) + 10;
    if (panel.frame_row >= 0)
        ui::DrawFrame(ui::FrameRecord{static_cast<int16_t>(x), static_cast<int16_t>(61 + 13 * panel.frame_row),
                                      90, 13, 5, 1});
    panel.frame_row = list.cursorRow;
    ui::DrawFrame(ui::FrameRecord{static_cast<int16_t>(x), static_cast<int16_t>(61 + 13 * panel.frame_row), 90, 13,
                                  3, 1});
}

// Uses the same position as DrawListRow, so a 12-character text covers the entry until that row is
// drawn again.
void ShowRowProgress(const BrowserPanel& panel, const FileList& list, const char* text) {
    ui::TextCursor = ui::TextPoint{static_cast<uint16_t>(PanelX(panel.column) + 13),
                                   static_cast<uint16_t>(64 + 13 * list.cursorRow)};
    ui::DrawText(text, ui::kSmallFont, 4);
}

void ShowPathWindow(BrowserPanel& panel, const std::string& path, int max_length) {
    // Comes before the option test, so a window already on screen goes away even when ShowDir has
    // been turned off.
    RemovePathWindow(panel);
    if ((core::g_config.live.OptionFlags & core::opt::ShowDir) == 0) return;
    std::string shown;
    for (char c : path) shown += Shown(c);
    const auto limit = static_cast<std::size_t>(max_length);
    // Keeps the end of the path, which tells directories apart best: at a limit of 33, a
    // 40-character path shows "..." and its last 30 characters. The limit must be at least 3, as
    // the subtraction is unsigned.
    if (shown.size() > limit) shown = "..." + shown.substr(shown.size() - (limit - 3));
    const int n = static_cast<int>(shown.size());
    // Seven pixels a character plus a margin of 10. The longest path gives 241 in column 1 (limit
    // 33) and 171 in column 2 (limit 23), and both windows then end at x 419.
    const int w = 7 * n + 10;
    const int x = PanelX(panel.column);
    const ui::TextPoint kept = ui::TextCursor;
    panel.path_area = ui::SaveArea(x + 108, 56, x + w + 109, 84);
    ui::FillRect(x + 108, 56, x + w + 108, 83, 128, 128, 128);
    ui::DrawFrame(ui::FrameRecord{static_cast<int16_t>(x + 108), 56, static_cast<int16_t>(w), 27, 3, 2});
    ui::TextCursor = ui::TextPoint{static_cast<uint16_t>(x + 115), 65};
    ui::DrawText(shown.c_str(), ui::kSmallFont, 3);
    ui::TextCursor = kept;
    panel.path_shown = true;
}

// Does nothing without a window, so callers need not test first; clearing the flag prevents a
// second restore.
void RemovePathWindow(BrowserPanel& panel) {
    if (!panel.path_shown) return;
    ui::RestoreArea(panel.path_area);
    panel.path_area = 0xFFFF;
    panel.path_shown = false;
}

// Works on int copies, so stepping below 0 or past the end cannot wrap the uint8_t fields. Codes
// other than those listed return before anything is stored or drawn.
void MoveSelection(BrowserPanel& panel, FileList& list, int code) {
    const int last = list.count > 0 ? list.count - 1 : 0;
    int selected = list.selected;
    int first = list.firstVisible;
    bool redraw = false;
    switch (code) {
    case 72: if (selected > 0) --selected; break;
    case 80: if (selected < last) ++selected; break;
    case 71: case 73:
        selected = 0;
        first = 0;
        redraw = true;
        break;
    case 79: case 81:
        // With 20 entries the first visible one becomes 14 and the selection 19, in the bottom
        // row. A list of six or fewer stays at 0.
        first = list.count > kPanelRows ? list.count - kPanelRows : 0;
        selected = last;
        redraw = true;
        break;
    default: return;
    }
    // Scrolls just far enough to show the selection: moving down from entry 5 to 6 with first at 0
    // makes first 1 and keeps the cursor in row 5.
    if (selected < first) {
        first = selected;
        redraw = true;
    } else if (selected >= first + kPanelRows) {
        first = selected - kPanelRows + 1;
        redraw = true;
    }
    list.selected = static_cast<uint8_t>(selected);
    list.firstVisible = static_cast<uint8_t>(first);
    list.cursorRow = static_cast<uint8_t>(selected - first);
    if (redraw) DrawListRows(panel, list);
    DrawSelectionFrame(panel, list);
}

// The text holds two lines parted by a zero byte, and offset 15 is the X in the first. Dialog
// answer 1 becomes 2, and any other answer counts as Abort.
int AskAbortRetry(int column, uint16_t drive) {
    char block[] = " Disk error on X: \0  Abort    Retry  ";
    block[15] = DriveLetter(drive);
    return ui::ChoiceDialog(block, 70 * column + 107, 54, 2, 2, 1) == 1 ? 2 : 1;
}

// Tries before asking. A set BreakFlag ends the loop without a question, so a break cannot be held
// up by the dialog.
bool ChangeDirectoryWithRetry(int column, uint16_t drive, const char* path) {
    while (platform::DosChangeDirectory(path) != platform::kDosOk) {
        if (platform::BreakFlag.load() != 0 || AskAbortRetry(column, drive) != 2) return false;
    }
    return true;
}

// CurrentDirectory reports failure as an empty string, which is what drives the loop; on false the
// caller's path is left empty.
bool ReadCurrentDirectoryWithRetry(int column, uint16_t drive, std::string* path) {
    for (;;) {
        *path = CurrentDirectory();
        if (!path->empty()) return true;
        if (platform::BreakFlag.load() != 0 || AskAbortRetry(column, drive) != 2) return false;
    }
}

// Offers no retry: the operator can only acknowledge the message. Offset 22 is the X in the first
// of the three lines.
bool ChangeDriveWithMessage(int column, uint16_t drive) {
    if (platform::DosSelectDrive(drive) == platform::kDosOk) return true;
    char block[] =
        "        Disk error on X:       \0"
        "Drive does not exsist any more \0"
        "  Press any key to continue..  ";
    block[22] = DriveLetter(drive);
    ui::OpenPopup(block, 70 * column + 107, 54, 3);
    DiskPopupWait();
    ui::ClosePopup();
    return false;
}

void ShowDiskError(const char* second_line, int x, int y) {
    // Three lines of 27 characters, each with its closing zero. The middle one is padded and cut
    // to exactly 27, so its zero sits right before the third line and no unset bytes lie between
    // them.
    char block[3 * 28];
    std::snprintf(block, 28, "%s", "        DISK - ERROR       ");
    std::snprintf(block + 28, 28, "%-27.27s", second_line);
    std::snprintf(block + 56, 28, "%s", "Press any key to continue..");
    ui::OpenPopup(block, x, y, 3);
    DiskPopupWait();
    ui::ClosePopup();
}

// Without a recorded start-up directory, the current one serves as home. The length is bounded
// because the field may be full, with no closing zero.
std::string HomeDirectory() {
    const char* d = core::g_program.StartupDirectory;
    return d[0] != '\0' ? std::string(d, strnlen(d, sizeof core::g_program.StartupDirectory)) : CurrentDirectory();
}

uint16_t HomeDrive() { return core::g_program.StartupDrive; }

// n equal to size means the field has no closing zero, and such a field is rejected. Drive and
// directory are replaced together, so they cannot end up naming different places.
void NormaliseLocation(uint16_t* drive, char* directory, std::size_t size) {
    const std::size_t n = strnlen(directory, size);
    const std::string dir(directory, n);
    const bool usable = *drive == platform::kDriveC && n > 0 && n < size && dir[0] == '/' &&
                        platform::DosDirectoryExists(dir.c_str());
    if (usable) return;
    *drive = HomeDrive();
    StoreLocation(directory, size, HomeDirectory());
}

// The strict comparison leaves room for a closing zero. A path that does not fit leaves the field
// empty, which NormaliseLocation later replaces with home.
void StoreLocation(char* directory, std::size_t size, const std::string& path) {
    std::memset(directory, 0, size);
    if (path.size() < size) std::memcpy(directory, path.data(), path.size());
}

// Selects the drive before looking at the directory. When HomeDirectory has fallen back to the
// current directory, the two are equal and no change is made.
void ReturnHome(int column) {
    if (platform::DosCurrentDrive() != HomeDrive()) platform::DosSelectDrive(HomeDrive());
    const std::string home = HomeDirectory();
    if (home.empty() || CurrentDirectory() == home) return;
    ChangeDirectoryWithRetry(column, HomeDrive(), home.c_str());
}

bool PathFitsLocation(const std::string& path) { return !path.empty() && path.size() <= kMaxPathBytes; }

// Rewrites only the stored fields; the current drive and directory stay as they are, which is
// ReturnHome's work.
void ForgetPlace(const BrowserPlace& place) {
    *place.drive = HomeDrive();
    StoreLocation(place.directory, place.size, HomeDirectory());
}

bool EnterStoredPlace(BrowserPanel& panel, FileList& list, const BrowserPlace& place) {
    NormaliseLocation(place.drive, place.directory, place.size);
    // A drive that cannot be selected is no failure here: after the message the place becomes home
    // and the opening goes on from there.
    if (*place.drive != HomeDrive() && !ChangeDriveWithMessage(place.column, *place.drive)) ForgetPlace(place);
    const std::string dir(place.directory, strnlen(place.directory, place.size));
    if (dir == CurrentDirectory()) return true;
    // Puts the wait text in the top row, whatever row the list had selected before.
    list.cursorRow = 0;
    ShowRowProgress(panel, list, " ...wait... ");
    return ChangeDirectoryWithRetry(place.column, *place.drive, dir.c_str());
}

// Expects an entry of the drive list: 'C' gives 3. The stored place changes only once the drive is
// selected and its directory read; if either fails, the previous drive is selected again.
PlaceChange EnterSelectedDrive(FileList& list, const BrowserPlace& place) {
    const auto drive = static_cast<uint16_t>(EntryText(list, list.selected)[0] - 'A' + 1);
    const int previous = platform::DosCurrentDrive();
    std::string path;
    if (ChangeDriveWithMessage(place.column, drive) &&
        ReadCurrentDirectoryWithRetry(place.column, drive, &path)) {
        *place.drive = drive;
        StoreLocation(place.directory, place.size, path);
        return PlaceChange::Entered;
    }
    platform::DosSelectDrive(previous);
    return PlaceChange::Refused;
}

PlaceChange EnterSelectedDirectory(BrowserPanel& panel, FileList& list, const BrowserPlace& place) {
    // A reference into the list, so the list must not be read anew before the directory change
    // below is done.
    const std::string& real = list.ids[list.selected].real;
    const std::string here = CurrentDirectory();
    // Tested before the change, so a refusal leaves the current directory alone. From a path of
    // 250 bytes, a 4-byte name makes 255 and passes, while 5 bytes make 256 and are refused. ".."
    // only shortens the path, and the root needs no second slash.
    if (real != ".." && !PathFitsLocation(here == "/" ? "/" + real : here + "/" + real))
        return PlaceChange::Refused;
    ShowRowProgress(panel, list, " ...wait... ");
    if (!ChangeDirectoryWithRetry(place.column, *place.drive, real.c_str())) return PlaceChange::Lost;
    std::string path;
    if (!ReadCurrentDirectoryWithRetry(place.column, *place.drive, &path)) return PlaceChange::Stay;
    StoreLocation(place.directory, place.size, path);
    return PlaceChange::Entered;
}

// For a list that has just been replaced: forgetting the old frame row keeps DrawSelectionFrame
// from drawing over a row of the new listing.
void ShowListAnew(BrowserPanel& panel, const FileList& list) {
    panel.frame_row = -1;
    DrawListRows(panel, list);
    DrawSelectionFrame(panel, list);
}

}  // namespace store
