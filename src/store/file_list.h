// The file list the two browsers share: its record and entry texts, the
// known picture extensions, reading a directory or the drive list into it,
// the list panel under a menu button with its rows and selection frame, the
// path window, and the drive and directory changes that ask Abort/Retry.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace store {

inline constexpr int kFileListEntries = 150;
inline constexpr int kPanelRows = 6;

// What a listed entry really is on disk: the browsers open, enter and delete
// by the real name and refuse when the inode behind it changed.
struct FileEntryId {
    std::string real;
    uint64_t inode = 0;
    uint64_t device = 0;
};

struct FileList {
    uint8_t selected = 0;
    uint8_t cursorRow = 0;
    uint8_t firstVisible = 0;
    uint8_t count = 0;
    uint8_t kind = 1;                                    // 1 directory, 0 drive list
    std::array<std::array<char, 13>, kFileListEntries> entries{};
    std::array<FileEntryId, kFileListEntries> ids{};
};

// ".BMP" ".TIF" ".GIF" ".PCX" ".JPG" ".TGA" ".CMP" ".TXT" ".PCD" and ".PNG".
inline constexpr std::array<const char*, 10> KnownExtensions{".BMP", ".TIF", ".GIF", ".PCX", ".JPG",
                                                             ".TGA", ".CMP", ".TXT", ".PCD", ".PNG"};
// A name of at least 5 characters whose last four are a known extension.
bool IsKnownName(const char* name);
// Entry texts, 12 characters.
std::string DrivesEntryText(char drive_letter);      // "drives:   C:"
std::string DriveListText(char drive_letter);        // "C:          "
std::string DirectoryEntryText(const std::string& shown_name);
std::string FileEntryText(const std::string& short_name);
inline constexpr char kDeletedEntry[] = "..deleted...";
const char* EntryText(const FileList& list, int i);
void SetEntry(FileList& list, int i, const std::string& text, const FileEntryId& id);
bool EntryIsDirectory(const FileList& list, int i);
bool EntryIsDrives(const FileList& list, int i);
bool EntryIsParent(const FileList& list, int i);
bool EntryIsFileWithExtension(const FileList& list, int i, const char* extension);
// The entry's name without blanks, padded with blanks to 12 characters.
std::string PaddedEntryName(const FileList& list, int i);

// Reads the current directory into the list: entry 0 "drives:", then the
// directories ("." never, ".." except at "/"), then, unless dirs_only, the
// files with known extensions, each group in byte order; at most max_entries.
// Hidden names (a leading dot) are not listed. The display pump runs between
// batches of entries. Drawing is the caller's.
void ReadDirectoryList(FileList& list, char drive_letter, bool dirs_only, int max_entries);
void ReadDriveList(FileList& list);
char DriveLetter(uint16_t drive);        // 1 = A
// The real current directory ("" when it cannot be read).
std::string CurrentDirectory();
// The entry still names the file or directory that was listed.
bool EntryUnchanged(const FileList& list, int i);

// The panel under menu button column (1 load, 2 save).
struct BrowserPanel {
    int column = 1;
    uint16_t area = 0xFFFF;
    uint16_t path_area = 0xFFFF;
    bool path_shown = false;
    int frame_row = -1;                  // selection frame drawn at this row
};
void DrawMenuButtonOpen(int column, bool open);
void OpenListPanel(BrowserPanel& panel);
// A fresh panel under menu button column: the button drawn open, the panel opened.
void OpenBrowserPanel(BrowserPanel& panel, int column);
void CloseListPanel(BrowserPanel& panel);
void DrawListRows(const BrowserPanel& panel, const FileList& list);
void DrawListRow(const BrowserPanel& panel, const FileList& list, int index);
void DrawSelectionFrame(BrowserPanel& panel, const FileList& list);
// " ...wait... " or ".load file.." over the selected row (scheme 4).
void ShowRowProgress(const BrowserPanel& panel, const FileList& list, const char* text);
// Shown only with ShowDir; max_length 33 (load) or 23 (save).
void ShowPathWindow(BrowserPanel& panel, const std::string& path, int max_length);
void RemovePathWindow(BrowserPanel& panel);
// Moves of the selection (Up, Down, Home/PgUp, End/PgDn = 72, 80, 71/73, 79/81):
// scrolls and redraws rows as needed, then the selection frame.
void MoveSelection(BrowserPanel& panel, FileList& list, int code);

// " Disk error on X: " / "  Abort    Retry  ": 2 for Retry, 1 for Abort or Esc.
int AskAbortRetry(int column, uint16_t drive);
// Repeats the change while it fails and the operator answers Retry.
bool ChangeDirectoryWithRetry(int column, uint16_t drive, const char* path);
bool ReadCurrentDirectoryWithRetry(int column, uint16_t drive, std::string* path);
// Selects the drive; on failure the "Disk error on X:" popup and a key.
bool ChangeDriveWithMessage(int column, uint16_t drive);
// The DISK - ERROR popup with its second line, at (x, y), waiting for a key.
void ShowDiskError(const char* second_line, int x, int y);

// The start-up (home) directory and drive.
std::string HomeDirectory();
uint16_t HomeDrive();
// A stored browser location that is usable: drive C: and an absolute path of
// an existing directory; otherwise the home location is put in its place.
void NormaliseLocation(uint16_t* drive, char* directory, std::size_t size);
void StoreLocation(char* directory, std::size_t size, const std::string& path);
// A directory whose absolute path is longer than 255 bytes is not entered.
bool PathFitsLocation(const std::string& path);
// Back to the home drive and directory when the real current directory
// differs (Abort/Retry on failure).
void ReturnHome(int column);

// Where a browser keeps its place: its menu column and the live settings'
// drive and directory fields it reads and updates.
struct BrowserPlace {
    int column = 1;
    uint16_t* drive = nullptr;
    char* directory = nullptr;
    std::size_t size = 0;
};
// The place set back to the home drive and directory.
void ForgetPlace(const BrowserPlace& place);
// Opening: the stored place made usable and entered. False when its
// directory could not be entered; the caller closes and forgets the place.
bool EnterStoredPlace(BrowserPanel& panel, FileList& list, const BrowserPlace& place);
// The outcome of Return on a drive or a directory entry.
enum class PlaceChange : uint8_t {
    Entered,  // the new place is stored: read and show its listing
    Stay,     // nothing changed that needs a new listing
    Refused,  // not entered: redraw the selected row
    Lost,     // the directory change was abandoned: close and forget the place
};
PlaceChange EnterSelectedDrive(FileList& list, const BrowserPlace& place);
PlaceChange EnterSelectedDirectory(BrowserPanel& panel, FileList& list, const BrowserPlace& place);
// The rows drawn anew with the selection frame.
void ShowListAnew(BrowserPanel& panel, const FileList& list);

}  // namespace store
