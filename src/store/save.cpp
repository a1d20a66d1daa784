// Saving: the save-format table, the kit writer for JPG and CMP, the picture
// counter and automatic PIC_nnnn names that never overwrite an earlier file,
// FastSave, AUTO SAVE, the autosave-name field at (455, 160), SCREEN.BMP, and
// SavePictureWindow for the receiver and zumir-rx.
#include "store/save.h"

#include <cstdio>
#include <string>

#include "core/config.h"
#include "platform/dosfs.h"
#include "platform/home_path.h"
#include "platform/imaging.h"
#include "rx/receive_control.h"
#include "store/image_store.h"
#include "store/load_with_kit.h"
#include "store/writers.h"
#include "ui/text.h"
#include "ui/video.h"

namespace store {

// Writes the picture window, or another source, to disk under a given name or the next free
// PIC_nnnn number. AutoSave and FastSave check the save location, then WriteNumbered pairs
// AutosaveName with WritePicture until a file is written or fails for a reason other than a taken
// name. WritePicture sends PNG, JPG and CMP through the kit, which pulls rows from KitRows, and
// BMP and TIF to their own writers. The format travels in g_save.live_save_format, which has to be
// set before SaveWithKit runs. The live PictureCounter moves on after a numbered save, even a
// failed one.
const SaveFormatInfo kSaveFormats[8] = {
    {0, "JPG LOW-Q    ", ".JPG", 26, 130}, {1, "JPG MEDIUM-Q ", ".JPG", 26, 35},
    {2, "JPG HIGH-Q   ", ".JPG", 26, 7},   {3, "CMP LOW-Q    ", ".CMP", 5, -6},
    {4, "CMP MEDIUM-Q ", ".CMP", 5, -4},   {5, "CMP HIGH-Q   ", ".CMP", 5, -2},
    {6, "BMP (24-bit) ", ".BMP", 0, 0},    {7, "TIF (24-bit) ", ".TIF", 0, 0},
};

SaveState g_save{};

void ResetSaveState() { g_save = SaveState{}; }

namespace {

constexpr int kSavedColumns = 319;
constexpr int kSavedRows = 256;
constexpr int kKitGroupRows = 16;

// Carries the row source through the kit's untyped context pointer. It lives on the stack of the
// function that calls KitSave, so it is valid only until that call returns.
struct KitSource {
    int source = kScreenSource;
    int window = 1;
};

// Row callback of the kit: fills up to rows lines of bgr starting at picture row first, and stops
// at row 255 even when more are asked for. It returns 1 at the first row that cannot be read;
// SaveWithKit then recognises the cause through SourceReadFailed.
int KitRows(void* context, uint8_t* bgr, int first, int rows, int stride, int width) {
    const auto* k = static_cast<const KitSource*>(context);
    for (int i = 0; i < rows && first + i < kSavedRows; ++i) {
        ReadSourceRow(first + i, k->source, k->window);
        if (SourceReadFailed()) return 1;
        // RowToRgb gets no source pointer: it converts the row that ReadSourceRow has just read,
        // so nothing that reads another row may come between the two calls.
        ui::RowToRgb(bgr + static_cast<std::ptrdiff_t>(i) * stride, 0, width);
    }
    // Pumping once per group keeps reception and its display going during a long encode. It comes
    // after the loop, when the rows of this group are already converted.
    rx::DisplayPump();
    return 0;
}

// The messages and names shown here are 12 characters wide, so a new text covers the old one
// completely.
void ShowField(const char* text, int scheme) {
    ui::TextCursor = ui::TextPoint{455, 160};
    ui::DrawText(text, ui::kLabelFont, scheme);
}

bool SaveModeOn() {
    return (core::g_config.live.OptionFlags & (core::opt::FastSave | core::opt::AutoSave)) != 0;
}

// The save location can be reached: drive C: and an existing directory.
bool SaveLocationReachable() {
    uint16_t drive = core::g_config.live.SaveDrive;
    // Drive 0 means that no drive is selected and just the directory is tested.
    if (drive != 0 && platform::DosSelectDrive(drive) != platform::kDosOk) return false;
    return platform::DosDirectoryExists(SaveDirectoryPath().c_str());
}

// Errors of a save whose caller reports them itself.
std::string g_quiet_message;
// Takes the place of the error window while a quiet save runs. The text is copied because callers
// such as SaveWithKit build it in a local buffer.
void QuietError(const char* message, int, int) { g_quiet_message = message; }

}  // namespace

uint8_t ConfiguredSaveFormat() {
    // Three bits give 0 to 7, so the result is a valid index into kSaveFormats. Flags of 0xC000
    // give 6, the BMP entry.
    return static_cast<uint8_t>((core::g_config.live.OptionFlags >> core::opt::SaveFormatShift) & 7u);
}

uint16_t NormalisedCounter(uint16_t counter) { return counter > 9999 ? uint16_t{1} : counter; }

uint16_t NextCounter(uint16_t counter) {
    // Normalising comes first, so 12000 becomes 1 and then 2, while 9999 wraps to 1 and a stored 0
    // becomes 1.
    uint16_t c = NormalisedCounter(counter);
    return c >= 9999 ? uint16_t{1} : static_cast<uint16_t>(c + 1u);
}

std::string SaveDirectoryPath() {
    const char* dir = core::g_config.live.SaveDirectory;
    std::size_t n = 0;
    while (n < sizeof core::g_config.live.SaveDirectory && dir[n] != '\0') ++n;
    // An empty field, or one with no terminator within its size, counts as not set and the current
    // directory is used instead.
    if (n > 0 && n < sizeof core::g_config.live.SaveDirectory) return std::string(dir, n);
    char cwd[4096];
    if (platform::DosGetCurrentDirectory(cwd, sizeof cwd) == platform::kDosOk) return cwd;
    return ".";
}

std::string SavePath(const char* name) {
    std::string dir = SaveDirectoryPath();
    // A directory that already ends in a slash, such as the root, gets no second one.
    if (!dir.empty() && dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

std::string AutosaveName(int format) {
    uint8_t f = format < 0 ? g_save.live_save_format : static_cast<uint8_t>(format);
    // Format 8 and above have no table entry and are named as PNG.
    const char* ext = f < 8 ? kSaveFormats[f].extension : ".PNG";
    uint16_t counter = NormalisedCounter(core::g_config.live.PictureCounter);
    char name[16];
    for (int tries = 0; tries < 9999; ++tries) {
        std::snprintf(name, sizeof name, "PIC_%04u%s", static_cast<unsigned>(counter), ext);
        // The test includes the extension. With the counter at 12 and PIC_0012.JPG and
        // PIC_0013.JPG present, a JPG gets PIC_0014.JPG, while a BMP may still be PIC_0012.BMP.
        if (!platform::DosFileExists(SavePath(name).c_str())) break;
        counter = NextCounter(counter);
    }
    // The number found is stored, so merely building a name for display can move the counter. It
    // stays on the free number; callers step past it after the save.
    core::g_config.live.PictureCounter = counter;
    return name;
}

int SaveWithKit(const char* path, int source, int window) {
    // The format is taken once, before the kit runs, because an AUTO SAVE during the writing may
    // change the live value. Formats above 5 are not kit formats and fall back to 0.
    uint8_t f = g_save.live_save_format > 5 ? uint8_t{0} : g_save.live_save_format;
    ui::TextCursor = ui::TextPoint{330, 207};
    KitSource k{source, window};
    // Cleared first, so that a read failure left from an earlier save is not taken for one of this
    // save.
    ClearSourceReadFailed();
    platform::KitSaveKind kind = f < 3 ? platform::KitSaveKind::Jpeg : platform::KitSaveKind::Cmp;
    // The remainder is the quality step within a family: format 4, CMP MEDIUM-Q, gives kind Cmp
    // and step 1.
    int r = platform::KitSave(path, kind, f % 3, kSavedColumns, kSavedRows, kKitGroupRows, KitRows, &k);
    if (r == platform::kKitOk) return 1;
    if (SourceReadFailed()) return 0;   // the reader said why
    if (r == platform::kKitWriteFailed) {
        ShowWriteError("Save error", path, 247, 54);
        return 0;
    }
    char text[32];
    std::snprintf(text, sizeof text, r == platform::kKitNoMemory ? "Alloc error: %3d" : "Save error: %3d", r);
    ShowStoreError(text, 247, 54);
    return 0;
}

int WritePicture(int format, const char* path, int source, int window) {
    // PNG is handled before the mask below, since 8 & 7 is 0 and would select JPG LOW-Q. The live
    // save format stays untouched on this path.
    if (format == kPngFormat) {
        KitSource k{source, window};
        int r = platform::KitSave(path, platform::KitSaveKind::Png, 0, kSavedColumns, kSavedRows,
                                  kKitGroupRows, KitRows, &k);
        if (r == platform::kKitOk) return 1;
        if (r == platform::kKitWriteFailed) {
            ShowWriteError("Save error", path, 247, 54);
            return 0;
        }
        char text[32];
        std::snprintf(text, sizeof text, "Save error: %3d", r);
        ShowStoreError(text, 247, 54);
        return 0;
    }
    g_save.live_save_format = static_cast<uint8_t>(format & 7);
    if (g_save.live_save_format == 6) return WriteBmpPicture(path, source, window);
    if (g_save.live_save_format == 7) return WriteTiffPicture(path, source, window);
    return SaveWithKit(path, source, window);
}

// The hook is swapped just for this one write and put back before returning, so that later errors
// get their window again. On failure the text caught by QuietError becomes last_error.
int SavePictureWindow(int window, int format, const char* path) {
    g_save.last_error.clear();
    const ErrorWindowFn kept = GetErrorWindowHook();
    SetErrorWindowHook(QuietError);
    g_quiet_message.clear();
    int r = WritePicture(format, path, kScreenSource, window);
    SetErrorWindowHook(kept);
    if (r != 1) g_save.last_error = g_quiet_message;
    return r;
}

int SavePictureWindow(int window, core::SaveFormat format, const char* path) {
    // The cast selects the int overload; passing the enum on unchanged would call this function
    // again without end.
    return SavePictureWindow(window, static_cast<int>(format), path);
}

namespace {

// Writes the picture under the next free running number, the name claimed
// as the file is linked in: when another program took it meanwhile, the
// following number is tried.
int WriteNumbered(uint8_t format, std::string* path) {
    int r = 0;
    // In this mode a name that already exists makes the write fail instead of replacing the file.
    // It must be switched off again on leaving, because saving under a typed name may overwrite
    // after the question.
    platform::DosClaimNewNames(true);
    for (int tries = 0; tries < 9999; ++tries) {
        *path = SavePath(AutosaveName(format).c_str());
        r = WritePicture(format, path->c_str(), kScreenSource, 1);
        // Only EEXIST is worth another number; a full disk, for instance, would fail the same way
        // under the next name.
        if (r == 1 || platform::DosLastErrno() != EEXIST) break;
        core::g_config.live.PictureCounter = NextCounter(core::g_config.live.PictureCounter);
    }
    platform::DosClaimNewNames(false);
    return r;
}

}  // namespace

int AutoSave() {
    g_save.last_error.clear();
    if (!SaveLocationReachable()) {
        g_save.last_error = "Save directory not found";
        ShowField("NO SAVE DIR ", 1);
        std::fprintf(stderr, "AUTO SAVE: %s: %s\n", g_save.last_error.c_str(), SaveDirectoryPath().c_str());
        return 0;
    }
    uint8_t f = ConfiguredSaveFormat();
    std::string path;
    const ErrorWindowFn kept = GetErrorWindowHook();
    SetErrorWindowHook(QuietError);
    g_quiet_message.clear();
    int r = WriteNumbered(f, &path);
    SetErrorWindowHook(kept);
    // Steps past the number just used. After PIC_0014 the counter is 15, and AutosaveName below
    // moves it further if that file exists too.
    core::g_config.live.PictureCounter = NextCounter(core::g_config.live.PictureCounter);
    std::string next = AutosaveName(f);
    std::snprintf(g_save.autosave_name, sizeof g_save.autosave_name, "%s", next.c_str());
    g_save.save_list_valid = false;
    g_save.load_list_valid = false;
    if (r != 1) {
        g_save.last_error = g_quiet_message;
        char field[13];
        // Pads or cuts to exactly 12 characters to fill the field. A message like "Save error:
        // 110" loses its number here, but standard error gets the full text.
        std::snprintf(field, sizeof field, "%-12.12s", g_quiet_message.c_str());
        ShowField(field, 1);
        std::fprintf(stderr, "AUTO SAVE: %s: %s\n", g_quiet_message.c_str(), path.c_str());
        return 0;
    }
    ShowField(g_save.autosave_name, 0);
    return 1;
}

// Unlike AutoSave it leaves the error hook alone, so a failed write reports through the usual
// window. The counter moves on and the next name is shown in either case.
void FastSave() {
    if (!SaveLocationReachable()) {
        ShowField("NO SAVE DIR ", 1);
        return;
    }
    ShowField(" ...wait... ", 1);
    g_save.live_save_format = ConfiguredSaveFormat();
    // Built again here so that a file written since the name was shown is skipped.
    std::string path;
    WriteNumbered(g_save.live_save_format, &path);
    core::g_config.live.PictureCounter = NextCounter(core::g_config.live.PictureCounter);
    std::string next = AutosaveName(g_save.live_save_format);
    std::snprintf(g_save.autosave_name, sizeof g_save.autosave_name, "%s", next.c_str());
    ShowField(g_save.autosave_name, 0);
    ResetListFlags();
}

void ShowAutosaveName(int prepare) {
    if (prepare != 0) {
        // Leaves before the name, the field or any flag changes when the location cannot be
        // reached.
        if (!SaveLocationReachable()) return;
        g_save.live_save_format = ConfiguredSaveFormat();
        g_save.save_list_drawing = true;
    }
    if (SaveModeOn()) {
        std::string name = AutosaveName(ConfiguredSaveFormat());
        std::snprintf(g_save.autosave_name, sizeof g_save.autosave_name, "%s", name.c_str());
        ShowField(g_save.autosave_name, 0);
    } else {
        ShowField(" NOSAVE PIC ", 0);
    }
    g_save.save_list_valid = false;
}

// Paints the stored name without visiting the directory, so the counter cannot move.
void ShowAutosaveNameRedraw() {
    ShowField(SaveModeOn() ? g_save.autosave_name : " NOSAVE PIC ", 0);
}

void SaveScreenBmp() {
    ui::TextCursor = ui::TextPoint{455, 100};
    platform::AtomicFile file;
    const std::string screen = platform::HomePath("SCREEN.BMP");
    if (platform::AtomicBegin(&file, screen.c_str()) != platform::kDosOk) {
        std::fprintf(stderr, "zumir: %s\n", platform::DosWriteErrorText(screen).c_str());
        return;
    }
    uint8_t header[54];
    // 1920 is 640 pixels of three bytes. As a multiple of 4 it needs no padding at the end of a
    // BMP row.
    MakeBmpHeader(header, ui::kScreenWidth, ui::kScreenHeight, 1920);
    bool ok = platform::AtomicWrite(&file, header, sizeof header) == platform::kDosOk;
    uint8_t row[1920];
    // BMP stores the bottom row first. The loop ends at the first failed write, and the commit
    // below is then skipped.
    for (int y = ui::kScreenHeight - 1; ok && y >= 0; --y) {
        ui::ReadRow(y, 0, ui::kScreenWidth);
        ui::RowToRgb(row, 0, ui::kScreenWidth);
        ok = platform::AtomicWrite(&file, row, sizeof row) == platform::kDosOk;
    }
    // A failed dump leaves the earlier SCREEN.BMP in place.
    if (!ok || platform::AtomicCommit(&file) != platform::kDosOk) {
        platform::AtomicAbort(&file);
        std::fprintf(stderr, "zumir: %s\n", platform::DosWriteErrorText(file.target_path).c_str());
    }
}

void ResetListFlags() {
    g_save.save_list_valid = false;
    g_save.load_list_valid = false;
}

}  // namespace store
