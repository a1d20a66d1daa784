// The icon cells' actions. Icon files are replaced only when complete: a
// window or a loaded picture goes to a temporary file that is renamed over
// ICON_nn.IMG after its last byte, so a failure leaves the old icon. Stack
// pictures being read are pinned so that a picture ending meanwhile cannot
// recycle them.
#include "store/icon_actions.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/state.h"
#include "platform/home_path.h"
#include "platform/keyboard.h"
#include "rx/receive_control.h"
#include "store/icon_strip.h"
#include "store/image_store.h"
#include "store/load_browser.h"
#include "store/load_with_kit.h"
#include "store/picture_stack.h"
#include "store/save_browser.h"
#include "store/shift_window.h"
#include "store/writers.h"
#include "ui/dialogs.h"
#include "ui/popup.h"
#include "ui/text.h"
#include "ui/video.h"

namespace store {

// Carries out the actions on the selected icon cell: a key or menu choice becomes a code, and
// RunIconAction sends it to a copy, load, save or delete routine. Cells other than the stack cell
// live in files holding a 4-byte header, a 51 x 41 icon and a 319 x 256 picture, while the stack
// cell refers to extended-memory blocks. Rows travel through the shared ui::RowBuffer, so each
// must be used before the next read. During a load or save, g_icon_io carries offsets, source and
// error state between the routine and the row callback it installs, and must be reset before the
// browser starts.
IconIoState g_icon_io{};

namespace {

constexpr int kIconColumns = 51;
constexpr int kIconRows = 41;
constexpr int kColumns = 319;

// Eight entries of 41 characters, separated by explicit NULs; the last one uses the literal's own
// terminator. An edited entry must keep its width.
constexpr char kMenu[] =
    "           SELECTION WINDOW              \0"
    " Ctrl-Ret: icon->tx   Ctrl-R: icon->rx   \0"
    " Ctrl-T: icon/2->tx   Ctrl-Z: icon/2->rx \0"
    " Ctrl-W: tx->icon     Ctrl-K: rx->icon   \0"
    " Ctrl-L: load icon    Ctrl-V: save icon  \0"
    " Ctrl-D: delete icon      ESC: exit      \0"
    "-                                        \0"
    "           ESC: end of session..         ";
constexpr char kDeleteQuestion[] = " Delete icon ? \0  Yes     No   ";

uint32_t Bpp() { return ui::g_video.BytesPerPixel; }
uint32_t IconOffset() { return 4; }
// The icon's 51 x 41 = 2091 pixels sit between the header and the picture, so at 2 bytes per pixel
// the picture starts at 4 + 4182 = 4186.
uint32_t PictureOffset() { return 4 + 2091 * Bpp(); }
// Top left pixel of the icon inside the cell frame. Cell 8 is column 1, row 1, which gives x = 69
// and y = 104.
int CellIconX(int n) { return 59 * (n % 7) + 10; }
int CellIconY(int n) { return 46 * (n / 7) + 58; }

void Error(const char* message) { ShowStoreError(message, 100, 56); }

// Messages over cell 13 hide the stack icon while they are open.
void StackError(const char* message) {
    SuspendStackIcon();
    ShowStoreError(message, 65, 56);
    ResumeStackIcon();
}

// The sentinel is tested first because count doubles as the "not available" marker. Callers rely
// on this check before they index handles with current.
bool StackHasPicture() {
    const ReceivedPictureStack& s = g_stack.stack;
    return s.count != kStackNotAvailable && s.count > 0 && s.current < s.count &&
           s.handles[s.current] != kNoBlock;
}

// Low byte first: two bytes of VESA mode, then two of bytes per pixel. Pixels are stored in screen
// format, so a file is accepted only in the mode that wrote it; DrawCellIcon in the strip code
// compares the same fields.
void MakeHeader(uint8_t* h) {
    const uint16_t mode = ui::g_video.SelectedVesaMode;
    const uint32_t p = Bpp();
    h[0] = static_cast<uint8_t>(mode), h[1] = static_cast<uint8_t>(mode >> 8);
    h[2] = static_cast<uint8_t>(p), h[3] = 0;
}

// Picks the 51 icon pixels of a 319-pixel row of RowBuffer into icon.
void PickIconPixels(uint8_t* icon) {
    // RowBuffer must hold a full 319-pixel picture row at this point, and icon needs room for 51
    // pixels at the current depth.
    const uint32_t p = Bpp();
    for (int j = 0; j < kIconColumns; ++j) {
        const auto column = static_cast<uint32_t>(IconSourceColumn(j, static_cast<int>(p)));
        std::memcpy(icon + static_cast<uint32_t>(j) * p, ui::RowBuffer + column * p, p);
    }
}

enum class OpenResult : uint8_t { Ok, NoFile, Short, Bad };

// Opens cell n's file for reading and checks its header and size; the file
// is positioned at the picture rows. The caller shows the message.
OpenResult OpenIconFile(int n, int* handle) {
    *handle = -1;
    if (platform::DosOpen(IconFilePath(n).c_str(), platform::DosOpenMode::Read, handle) != platform::kDosOk)
        return OpenResult::NoFile;
    uint8_t h[4];
    uint32_t got = 0;
    OpenResult r = OpenResult::Ok;
    uint64_t size = 0;
    if (platform::DosRead(*handle, h, 4, &got) != platform::kDosOk || got < 4) {
        r = OpenResult::Short;
    } else {
        uint8_t want[4];
        MakeHeader(want);
        // The seek to the end serves only to learn the size, which must match exactly. The last
        // seek then skips header and icon, so callers can read picture rows straight away.
        if (std::memcmp(h, want, 4) != 0 ||
            platform::DosSeek(*handle, 0, platform::DosSeekFrom::End, &size) != platform::kDosOk ||
            size != IconFileBytes(Bpp()) ||
            platform::DosSeek(*handle, PictureOffset(), platform::DosSeekFrom::Start, nullptr) != platform::kDosOk)
            r = OpenResult::Bad;
    }
    // On any failure the file is closed here and the handle is -1 again, so a caller closes it
    // only after Ok.
    if (r != OpenResult::Ok) {
        platform::DosClose(*handle);
        *handle = -1;
    }
    return r;
}

void WriteTxName(int n) {
    char name[16];
    std::snprintf(name, sizeof name, "ICON_%02d.IMG ", n);
    ui::TextCursor = ui::TextPoint{140, 160};
    ui::DrawText(name, ui::kLabelFont, 0);
}

void RedrawCell(int n) {
    if (!DrawCellIcon(n)) FillCellGrey(n);
}

void DeleteStackPicture() {
    ReceivedPictureStack& s = g_stack.stack;
    if (!StackHasPicture()) return;
    XmsRelease(s.handles[s.current]);
    // Closes the gap left by the released block. With handles a, b, c and current 1, b is
    // released, c moves to slot 1, count becomes 2 and current 0, so a is shown next. The loop
    // reads the slot at index count, so handles needs one slot past the last picture.
    for (int i = s.current; i < s.count; ++i)
        s.handles[static_cast<std::size_t>(i)] = s.handles[static_cast<std::size_t>(i + 1)];
    s.handles[s.count] = kNoBlock;
    s.count = static_cast<uint8_t>(s.count - 1);
    if (s.count == 0) {
        s.current = 0;
        // The icon area of cell 13: CellIconX gives 364 and CellIconY gives 104, and the far
        // corner is inclusive.
        ui::FillRect(364, 104, 414, 144, 90, 90, 90);
    } else {
        if (s.current > 0) s.current = static_cast<uint8_t>(s.current - 1);
        DrawStackIcon(s.handles[s.current]);
    }
}

// An icon file is written only over a plain file (or where none is): a FIFO
// or device under its name would block the station or take the picture.
bool BeginIconFile(platform::AtomicFile* file, int n) {
    const std::string path = IconFilePath(n);
    uint64_t inode = 0, device = 0;
    // Something exists under the name but is not a plain file, so nothing is started. A name that
    // is not there yet passes.
    if (platform::DosFileIdentity(path.c_str(), &inode, &device) && !platform::DosFileExists(path.c_str()))
        return false;
    return platform::AtomicBegin(file, path.c_str()) == platform::kDosOk;
}

// Places the question near its cell: columns 1 to 4 give 33, 92, 151 and 210. Column 0 would come
// out at -26, and columns 5 and 6 share a fixed position.
int DeleteQuestionX(int column) {
    if (column == 0) return 4;
    if (column <= 4) return 59 * column - 26;
    return 295;
}

}  // namespace

// 83755 is 51 x 41 icon pixels plus 319 x 256 picture pixels (2091 + 81664). At 2 bytes per pixel
// the file has 167514 bytes. OpenIconFile refuses any other size, so this must change together
// with the layout.
uint32_t IconFileBytes(uint32_t p) { return 4 + 83755 * p; }

std::string IconFilePath(int n) {
    char name[16];
    // A negative n selects the temporary name instead of a numbered cell.
    std::snprintf(name, sizeof name, n < 0 ? "ICON_TMP.IMG" : "ICON_%02d.IMG", n);
    return platform::HomePath(name);
}

void IconActionKey(int key, bool extended) {
    if (extended) return;
    int code = -1;
    switch (key) {
    case 13:
        // The dialog's result is used directly as an action code, row x 256 + column. Row 2,
        // column 1 gives 513, which is kRxToIcon, so reordering the menu means changing the
        // constants too.
        code = ui::ChoiceDialog(kMenu, 50, 54, 8, 2, 5);
        break;
    // Control keys arrive as the letter's place in the alphabet (Ctrl-R is 18, Ctrl-Z is 26), and
    // Ctrl-Enter arrives as 10.
    case 10: code = kIconToTx; break;
    case 18: code = kIconToRx; break;
    case 20: code = kHalfIconToTx; break;
    case 26: code = kHalfIconToRx; break;
    case 23: code = kTxToIcon; break;
    case 11: code = kRxToIcon; break;
    case 12: code = kLoadIcon; break;
    case 22: code = kSaveIcon; break;
    // Only a cell backed by a file asks first; a stack picture is dropped at once.
    case 4: code = SelectedCell() == kStackCell ? kDeleteIcon : kDeleteIconAsking; break;
    default: return;
    }
    RunIconAction(code);
}

void RunIconAction(int code) {
    // While receiving, the actions that would draw over the receive window are refused. Copying
    // from that window into an icon stays allowed, since it only reads the window.
    const bool receiving = core::g_program.run_state == core::RunState::Receive;
    switch (code) {
    case kIconToTx: IconToWindow(false, 0); break;
    case kIconToRx:
        if (receiving) ui::ShowNotAllowedWhileReceiving();
        else IconToWindow(false, 321);
        break;
    case kHalfIconToTx: IconToWindow(true, 0); break;
    case kHalfIconToRx:
        if (receiving) ui::ShowNotAllowedWhileReceiving();
        else IconToWindow(true, 321);
        break;
    case kTxToIcon: WindowToIcon(0); break;
    case kRxToIcon: WindowToIcon(321); break;
    case kLoadIcon: LoadIcon(); break;
    case kSaveIcon: SaveIcon(); break;
    case kDeleteIcon: DeleteIcon(); break;
    case kDeleteIconAsking: {
        const int column = g_strip.column, row = g_strip.row;
        // For these columns the question opens at x = 295 in row 1, close to cell 13, so the stack
        // icon is suspended while it is open.
        const bool over_stack = column >= 5 && row == 1;
        if (over_stack) SuspendStackIcon();
        const int answer = ui::ChoiceDialog(kDeleteQuestion, DeleteQuestionX(column), 46 * row + 57, 2, 2, 1);
        if (over_stack) ResumeStackIcon();
        if (answer == 0) DeleteIcon();
        break;
    }
    // Codes without an action, such as 1025 for the menu's ESC entry, end here and do nothing.
    default: break;
    }
}

void ShowBlockInWindow(uint16_t block, int x) {
    // Block rows are 320 pixels long but only 319 are drawn, so the picture's last column is read
    // and left out.
    const uint32_t bytes = kPictureColumns * Bpp();
    for (int row = 0; row < kPictureRows; ++row) {
        XmsRead(ui::RowBuffer, block, PictureRowOffset(row), bytes);
        ui::WriteRow(kPictureTop + row, x, kColumns);
    }
}

// Copies the selected picture to the window starting at x, 0 for transmit or 321 for receive. A
// stack picture comes from its block, and any other from its file through OpenIconFile. With half
// set, ShiftWindow does the work and needs to know whether it was given a block or a file handle.
void IconToWindow(bool half, int x) {
    const int n = SelectedCell();
    if (n == kStackCell) {
        if (!StackHasPicture()) return;
        const uint16_t block = g_stack.stack.handles[g_stack.stack.current];
        if (!half) {
            ShowBlockInWindow(block, x);
            return;
        }
        // The pin covers exactly the time ShiftWindow works on the block, and has to be lifted on
        // the way out.
        PinStackBlock(block);
        ShiftWindow(kShiftFromBlock, x, block);
        UnpinStackBlock();
        return;
    }
    int handle = -1;
    switch (OpenIconFile(n, &handle)) {
    case OpenResult::NoFile: Error("File could not opened(1)"); return;
    case OpenResult::Short: Error("Error while reading the file(3)"); return;
    case OpenResult::Bad: Error("Bad image format or bad VESA-mode(1)"); return;
    case OpenResult::Ok: break;
    }
    bool copied = true;
    if (half) {
        copied = ShiftWindow(kShiftFromFile, x, handle) == 1;
    } else {
        // No seek is needed per row, because OpenIconFile left the file at the first picture row.
        // A failed read stops the copy, and the rows already drawn stay in the window.
        const uint32_t bytes = kColumns * Bpp();
        for (int row = 0; row < kPictureRows; ++row) {
            uint32_t got = 0;
            if (platform::DosRead(handle, ui::RowBuffer, bytes, &got) != platform::kDosOk || got != bytes) {
                Error("Error while reading the file(4)");
                copied = false;
                break;
            }
            ui::WriteRow(kPictureTop + row, x, kColumns);
            rx::DisplayPump();
        }
    }
    platform::DosClose(handle);
    // The name label belongs to the transmit window only, and appears only after a complete copy.
    if (copied && x == 0) WriteTxName(n);
}

// Stores a window's picture in the selected cell. The icon is first drawn into the cell, then read
// back from the screen into the file, followed by the picture rows. The file is written front to
// back, so this order of header, icon and picture is what gives the layout OpenIconFile expects.
void WindowToIcon(int x) {
    const int n = SelectedCell();
    if (n == kStackCell) {
        StackError("Write to 'RX-STACK' icon is not allowed(1)");
        return;
    }
    platform::AtomicFile file;
    if (!BeginIconFile(&file, n)) {
        Error("Could not create data file(1)");
        return;
    }
    uint8_t header[4];
    MakeHeader(header);
    if (platform::AtomicWrite(&file, header, 4) != platform::kDosOk) {
        platform::AtomicAbort(&file);
        Error("File write error(1)");
        return;
    }
    const uint32_t p = Bpp();
    const int ix = CellIconX(n), iy = CellIconY(n);
    // Sized for up to 4 bytes per pixel.
    uint8_t icon[kIconColumns * 4];
    for (int i = 0; i < kIconRows; ++i) {
        // Spreads the 41 icon rows over the 256 picture rows: i = 1 takes row 6 and i = 40 takes
        // row 249.
        ui::ReadRow(kPictureTop + i * 256 / 41, x, kColumns);
        PickIconPixels(icon);
        ui::WriteRowFrom(icon, iy + i, ix, kIconColumns);
    }
    // Holds the first failure's message and also ends both loops, so later steps are skipped once
    // it is set.
    const char* failure = nullptr;
    for (int i = 0; i < kIconRows && failure == nullptr; ++i) {
        ui::ReadRow(iy + i, ix, kIconColumns);
        if (platform::AtomicWrite(&file, ui::RowBuffer, kIconColumns * p) != platform::kDosOk)
            failure = "File write error(2)";
        rx::DisplayPump();
    }
    for (int row = 0; row < kPictureRows && failure == nullptr; ++row) {
        ui::ReadRow(kPictureTop + row, x, kColumns);
        if (platform::AtomicWrite(&file, ui::RowBuffer, kColumns * p) != platform::kDosOk)
            failure = "File write error(3)";
        rx::DisplayPump();
    }
    if (failure == nullptr && platform::AtomicCommit(&file) != platform::kDosOk) failure = "File write error(3)";
    if (failure != nullptr) {
        // The old icon file stays; the cell shows it again.
        platform::AtomicAbort(&file);
        Error(failure);
        RedrawCell(n);
    }
}

// Called by the browser for each decoded row, in any order, with the pixels in RowBuffer. It seeks
// to the row's own place in io.target and ignores the file argument. A call with a row or count
// out of range is dropped without a message, but its row stays unmarked and LoadIcon then discards
// the file.
void IconRowWriter(int row, int, int count) {
    IconIoState& io = g_icon_io;
    if (io.error || io.target == nullptr || row < 0 || row > 255 || count != kColumns) return;
    io.written = true;
    const uint32_t p = Bpp();
    // Row 2 at 2 bytes per pixel lands at 4186 + 2 x 319 x 2 = 5462.
    const uint64_t at = io.picture_offset + static_cast<uint64_t>(row) * static_cast<uint32_t>(count) * p;
    if (platform::AtomicSeek(io.target, at) != platform::kDosOk ||
        platform::AtomicWrite(io.target, ui::RowBuffer, static_cast<uint32_t>(count) * p) != platform::kDosOk) {
        Error("File write error(4)");
        io.error = true;
        return;
    }
    // Table entries count from 1, and 0 means that this picture row does not feed the icon. An
    // entry of 5 writes icon row 4, at 4 + 4 x 51 x 2 = 412 with 2 bytes per pixel.
    const uint8_t k = kIconRowTable[static_cast<std::size_t>(row)];
    if (k != 0) {
        uint8_t icon[kIconColumns * 4];
        PickIconPixels(icon);
        if (platform::AtomicSeek(io.target, io.icon_offset + (k - 1u) * kIconColumns * p) != platform::kDosOk ||
            platform::AtomicWrite(io.target, icon, kIconColumns * p) != platform::kDosOk) {
            Error("File write error(5)");
            io.error = true;
            return;
        }
    }
    // Marked only after every write for the row succeeded. Writing a row twice is harmless, since
    // it goes to the same place.
    io.rows.set(static_cast<std::size_t>(row));
}

void LoadIcon() {
    const int n = SelectedCell();
    if (n == kStackCell) {
        StackError("Write to 'RX-STACK' icon is not allowed(2)");
        return;
    }
    // The picture is written out of order into a temporary file that replaces
    // ICON_nn.IMG in one step, only when every row came without an error.
    platform::AtomicFile file;
    if (!BeginIconFile(&file, n)) {
        Error("Could not create data file(2)");
        return;
    }
    uint8_t header[4];
    MakeHeader(header);
    if (platform::AtomicWrite(&file, header, 4) != platform::kDosOk) {
        platform::AtomicAbort(&file);
        Error("File write error(5)");
        return;
    }
    IconIoState& io = g_icon_io;
    // Clears the row marks and error left by an earlier load or save; without this, old marks
    // could pass for a complete picture.
    io = IconIoState{};
    io.icon_offset = IconOffset();
    io.picture_offset = PictureOffset();
    io.target = &file;
    SetIconRowWriter(IconRowWriter);
    LoadBrowser(file.fd);
    SetIconRowWriter(nullptr);
    // The target is a local of this function, so the pointer must not outlive the load.
    io.target = nullptr;
    // All 256 rows must be marked. Leaving the browser without choosing a picture also ends here,
    // with written still false and no message.
    if (!io.written || io.error || !io.rows.all()) {
        platform::AtomicAbort(&file);
        return;
    }
    const uint32_t p = Bpp();
    const int ix = CellIconX(n), iy = CellIconY(n);
    for (int i = 0; i < kIconRows; ++i) {
        std::size_t got = 0;
        // The icon rows were written out of order during the load, so the cell is drawn by reading
        // them back from the temporary file before it is committed.
        if (platform::AtomicSeek(&file, io.icon_offset + static_cast<uint32_t>(i) * kIconColumns * p) !=
                platform::kDosOk ||
            platform::AtomicRead(&file, ui::RowBuffer, kIconColumns * p, &got) != platform::kDosOk ||
            got != kIconColumns * p) {
            platform::AtomicAbort(&file);
            Error("Read write error(x)");
            RedrawCell(n);
            return;
        }
        ui::WriteRow(iy + i, ix, kIconColumns);
        rx::DisplayPump();
    }
    if (platform::AtomicCommit(&file) != platform::kDosOk) {
        Error("File write error(5)");
        RedrawCell(n);
    }
}

// Supplies one picture row in RowBuffer to the browser. The meaning of source depends on
// io.source: a block handle or an open file handle. After the first file error, later calls only
// report failure, so the message appears once.
void IconRowReader(int row, int source, int count) {
    IconIoState& io = g_icon_io;
    if (io.error) {
        SetSourceReadFailed();
        return;
    }
    const uint32_t p = Bpp();
    if (io.source == IconSource::Block) {
        // A block row is 320 pixels long whatever count says.
        XmsRead(ui::RowBuffer, static_cast<uint16_t>(source), PictureRowOffset(row), kPictureColumns * p);
        return;
    }
    // Here count also sets the distance between rows, so it has to be 319 to match the file.
    const uint32_t bytes = static_cast<uint32_t>(count) * p;
    uint32_t got = 0;
    if (platform::DosSeek(source, static_cast<int64_t>(io.picture_offset + static_cast<uint64_t>(row) * bytes), platform::DosSeekFrom::Start,
                          nullptr) != platform::kDosOk ||
        platform::DosRead(source, ui::RowBuffer, bytes, &got) != platform::kDosOk || got != bytes) {
        Error("File read error(6)");
        io.error = true;
        SetSourceReadFailed();
    }
}

// Hands the selected picture to the save browser, which fetches rows through IconRowReader. The
// state must be filled in before SaveBrowser runs, and both exits remove the reader again, because
// the handle or pin it depends on ends with this call.
void SaveIcon() {
    IconIoState& io = g_icon_io;
    io = IconIoState{};
    const int n = SelectedCell();
    SetIconRowReader(IconRowReader);
    if (n == kStackCell) {
        if (StackHasPicture()) {
            // The chosen picture stays the one saved, whatever ends meanwhile.
            const uint16_t block = g_stack.stack.handles[g_stack.stack.current];
            io.source = IconSource::Block;
            PinStackBlock(block);
            SaveBrowser(block);
            UnpinStackBlock();
        }
        SetIconRowReader(nullptr);
        return;
    }
    int handle = -1;
    switch (OpenIconFile(n, &handle)) {
    case OpenResult::NoFile: Error("File could not opened(2)"); break;
    case OpenResult::Short: Error("Error while reading the file(5)"); break;
    case OpenResult::Bad: Error("Bad image format or bad VESA-mode(2)"); break;
    case OpenResult::Ok:
        io.icon_offset = IconOffset();
        io.picture_offset = PictureOffset();
        io.source = IconSource::File;
        SaveBrowser(handle);
        platform::DosClose(handle);
        break;
    }
    SetIconRowReader(nullptr);
}

void DeleteIcon() {
    const int n = SelectedCell();
    if (n == kStackCell) {
        DeleteStackPicture();
        return;
    }
    if (platform::DosDelete(IconFilePath(n).c_str()) == platform::kDosOk) {
        // The cell turns grey only once the file is gone; after a failed delete its icon stays.
        FillCellGrey(n);
        return;
    }
    ShowDiskError(" File could not be deleted ", 100, 56);
}

}  // namespace store
