// The station's own 24-bit writers: BMP (bottom row first, rows padded to 960
// bytes with zeros) and uncompressed TIFF (one strip, top row first) of a
// picture window or a stack picture, written under a temporary name and put
// in place only when complete. The display pump runs after every row.
#include "store/writers.h"

#include <cstring>

#include "platform/dosfs.h"
#include "rx/receive_control.h"
#include "store/image_store.h"
#include "store/load_with_kit.h"
#include "ui/text.h"
#include "ui/video.h"

namespace store {
namespace {

// Saves a 319 x 256 picture as an uncompressed 24-bit BMP or TIFF file. Both writers build a fixed
// header, then loop over the rows: ReadSourceRow fills ui::RowBuffer from the screen, the
// installed row reader or an extended-memory block, RowBufferToBgr unpacks it, and the bytes go to
// an atomic file that is committed only after the last row. A row reader has no return value, so
// it reports failure through the shared g_source_failed flag, which each writer clears at its
// start and tests after every row.
IconRowReaderFn g_icon_row_reader = nullptr;
bool g_source_failed = false;

// 319 pixels take 957 bytes. BMP rows must be a multiple of 4 bytes long, hence 960 there; the
// TIFF rows stay at 957.
constexpr int kSavedColumns = 319;
constexpr int kSavedRows = 256;

void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// One TIFF directory entry: tag, type, count, value (a SHORT in the low 16 bits).
void PutEntry(uint8_t* p, uint32_t tag, uint32_t type, uint32_t count, uint32_t value) {
    Put16(p, tag);
    Put16(p + 2, type);
    Put32(p + 4, count);
    // Little-endian order puts a SHORT value into the first two of the four value bytes, where
    // TIFF expects it.
    Put32(p + 8, value);
}

constexpr uint32_t kShort = 3, kLong = 4, kRational = 5;

// Fills 192 bytes: the file header at 0, the entry count at 8, 13 entries of 12 bytes from 10 to
// 165, the next-directory offset at 166, then the values too long for an entry. Pixel data starts
// at 192, so any change of size here must also change the offsets 170, 178, 186 and 192 in the
// entries.
void MakeTiffHeader(uint8_t* h) {
    std::memset(h, 0, 192);
    h[0] = 'I';
    h[1] = 'I';
    Put16(h + 2, 42);
    Put32(h + 4, 8);
    Put16(h + 8, 13);
    struct Entry { uint32_t tag, type, count, value; };
    // TIFF requires the entries in ascending tag order. The strip length 244992 is 957 x 256.
    constexpr Entry kEntries[13] = {
        {254, kShort, 1, 0},    {256, kShort, 1, 319},     {257, kShort, 1, 256},
        {258, kShort, 3, 186},  {259, kShort, 1, 1},       {262, kShort, 1, 2},
        {273, kLong, 1, 192},   {277, kShort, 1, 3},       {278, kShort, 1, 256},
        {279, kLong, 1, 244992}, {282, kRational, 1, 170}, {283, kRational, 1, 178},
        {284, kShort, 1, 1},
    };
    for (int i = 0; i < 13; ++i)
        PutEntry(h + 10 + 12 * i, kEntries[i].tag, kEntries[i].type, kEntries[i].count, kEntries[i].value);
    // A next-directory offset of 0 marks this directory as the last one.
    Put32(h + 166, 0);
    // Both resolutions are stored as fractions, 300 / 1, at offsets 170 and 178.
    Put32(h + 170, 300);
    Put32(h + 174, 1);
    Put32(h + 178, 300);
    Put32(h + 182, 1);
    // Three 16-bit values do not fit the four value bytes of an entry, so tag 258 points here, to
    // offset 186.
    Put16(h + 186, 8);
    Put16(h + 188, 8);
    Put16(h + 190, 8);
}

// Swaps blue and red of count pixels in place (B,G,R -> R,G,B).
void SwapToRgb(uint8_t* p, int count) {
    for (int i = 0; i < count; ++i) {
        uint8_t t = p[3 * i];
        p[3 * i] = p[3 * i + 2];
        p[3 * i + 2] = t;
    }
}

}  // namespace

void SetIconRowReader(IconRowReaderFn reader) { g_icon_row_reader = reader; }

void SetSourceReadFailed() { g_source_failed = true; }
bool SourceReadFailed() { return g_source_failed; }
void ClearSourceReadFailed() { g_source_failed = false; }

// The window argument matters only for the screen source. Once a row reader is set, other sources
// go to it; without one, source is taken as an extended-memory handle.
void ReadSourceRow(int row, int source, int window) {
    if (source == kScreenSource) {
        ui::ReadRow(kPictureTop + row, window == 0 ? 0 : 321, kSavedColumns);
    } else if (g_icon_row_reader != nullptr) {
        g_icon_row_reader(row, source, kSavedColumns);
    } else {
        XmsRead(ui::RowBuffer, static_cast<uint16_t>(source), PictureRowOffset(row),
                static_cast<uint32_t>(kPictureColumns) * ui::g_video.BytesPerPixel);
    }
}

void RowBufferToBgr(uint8_t* bgr, int count) { ui::RowToRgb(bgr, 0, count); }

// Fields not set here stay 0 from the memset, among them the compression field, where 0 means
// uncompressed. A positive height tells readers that the bottom row comes first. For 960-byte rows
// and 256 rows the file size is 54 + 245760 = 245814.
void MakeBmpHeader(uint8_t* h, uint32_t width, uint32_t height, uint32_t row_bytes) {
    std::memset(h, 0, 54);
    h[0] = 'B';
    h[1] = 'M';
    Put32(h + 2, 54 + row_bytes * height);
    Put32(h + 10, 54);
    Put32(h + 14, 40);
    Put32(h + 18, width);
    Put32(h + 22, height);
    Put16(h + 26, 1);
    Put16(h + 28, 24);
    Put32(h + 34, row_bytes * height);
}

int WriteBmpPicture(const char* path, int source, int window) {
    g_source_failed = false;
    ui::TextCursor = ui::TextPoint{455, 100};
    platform::AtomicFile file;
    if (platform::AtomicBegin(&file, path) != platform::kDosOk) {
        ShowWriteError("Could not create data file", path, 247, 54);
        return 0;
    }
    uint8_t header[54];
    MakeBmpHeader(header, kSavedColumns, kSavedRows, 960);
    bool ok = platform::AtomicWrite(&file, header, sizeof header) == platform::kDosOk;
    uint8_t row[960] = {};   // the three padding bytes stay 0
    // BMP stores the bottom row first, so r runs from 255 down to 0.
    for (int r = kSavedRows - 1; ok && r >= 0; --r) {
        ReadSourceRow(r, source, window);
        if (g_source_failed) break;
        RowBufferToBgr(row, kSavedColumns);
        ok = platform::AtomicWrite(&file, row, sizeof row) == platform::kDosOk;
        // The row is already written and RowBuffer is refilled on the next pass, so nothing in it
        // has to survive the pump.
        rx::DisplayPump();
    }
    // Tested before ok because the row reader has already shown its own message; the temporary
    // file is dropped without a second one.
    if (g_source_failed) {
        platform::AtomicAbort(&file);
        return 0;
    }
    // The commit is tried only when every write succeeded. A failed write or commit ends in the
    // abort.
    if (!ok || platform::AtomicCommit(&file) != platform::kDosOk) {
        platform::AtomicAbort(&file);
        ShowWriteError("File write error", path, 247, 54);
        return 0;
    }
    return 1;
}

// Follows the same steps as WriteBmpPicture, but with the top row first, no padding, and each
// pixel swapped to the red, green, blue order TIFF uses.
int WriteTiffPicture(const char* path, int source, int window) {
    g_source_failed = false;
    ui::TextCursor = ui::TextPoint{455, 100};
    platform::AtomicFile file;
    if (platform::AtomicBegin(&file, path) != platform::kDosOk) {
        ShowWriteError("Could not create data file", path, 247, 54);
        return 0;
    }
    uint8_t header[192];
    MakeTiffHeader(header);
    bool ok = platform::AtomicWrite(&file, header, sizeof header) == platform::kDosOk;
    uint8_t row[957];
    for (int r = 0; ok && r < kSavedRows; ++r) {
        ReadSourceRow(r, source, window);
        if (g_source_failed) break;
        RowBufferToBgr(row, kSavedColumns);
        SwapToRgb(row, kSavedColumns);
        ok = platform::AtomicWrite(&file, row, sizeof row) == platform::kDosOk;
        rx::DisplayPump();
    }
    if (g_source_failed) {
        platform::AtomicAbort(&file);
        return 0;
    }
    if (!ok || platform::AtomicCommit(&file) != platform::kDosOk) {
        platform::AtomicAbort(&file);
        ShowWriteError("Error: Writing to file", path, 247, 54);
        return 0;
    }
    return 1;
}

}  // namespace store
