// Photo CD Base/4 reader: signature at 0x800, 128 chunks of two luminance
// rows and their shared chroma from 0xB800, every 12th column and 19th row
// dropped, 319 of the remaining 352 columns shown.
#include "store/photo_cd.h"

#include <array>
#include <cstring>

#include "platform/dosfs.h"
#include "store/load_with_kit.h"
#include "ui/video.h"

namespace store {
namespace {

// Reads a Photo CD pack directly, without the imaging kit. ReadPhotoCd checks signature and length
// before it draws, then writes the grey rows and reads chunk after chunk, turning each into two
// rows of blue, green, red bytes. The column table chooses the pixels, PcdPixel converts them,
// PcdWindowRow places or drops the row, and PutRow sends it through the shared RowBuffer to the
// screen or an icon file.
constexpr int kSourceColumns = 384;
constexpr int kShownColumns = 319;
constexpr int kGreyRows = 13;

uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// A negative handle means that the open failed and there is nothing to close.
int Fail(int handle, const char* message) {
    if (handle >= 0) platform::DosClose(handle);
    ShowStoreError(message, 177, 54);
    return 0;
}

// The 319 shown source columns, counted once.
constexpr std::array<int16_t, kShownColumns> MakeColumnTable() {
    std::array<int16_t, kShownColumns> t{};
    int kept = 0;
    for (int s = 0; s < kSourceColumns; ++s) {
        if ((s + 1) % 12 == 0) continue;
        if (kept >= 16 && kept - 16 < kShownColumns) t[static_cast<std::size_t>(kept - 16)] = static_cast<int16_t>(s);
        ++kept;
    }
    return t;
}
constexpr std::array<int16_t, kShownColumns> kColumnTable = MakeColumnTable();

void PutRow(const uint8_t* bgr, int target, int x, int row) {
    ui::RgbToRow(bgr, 0, kShownColumns);
    PutTargetRow(target, x, row);
}

}  // namespace

// Chroma bytes 156 and 137 are the neutral point: there the three channels equal the scaled
// luminance, so 100 gives 135 in each. Luminance 188 already reaches 255, and Clamp holds anything
// beyond.
PcdRgb PcdPixel(uint8_t y, uint8_t c1_byte, uint8_t c2_byte) {
    const int l = (174 * y) >> 7;
    const int c1 = (c1_byte - 156) * 142 / 64;
    const int c2 = (c2_byte - 137) * 233 / 128;
    const int g = c2 * 131 / 257 + c1 * 90 / 464;
    return PcdRgb{Clamp(l + c2), Clamp(l - g), Clamp(l + c1)};
}

int PcdSourceColumn(int k) { return k >= 0 && k < kShownColumns ? kColumnTable[static_cast<std::size_t>(k)] : -1; }

// The count of rows dropped so far is taken off, so no gap remains: row 17 goes to 30, row 18 is
// dropped and row 19 goes to 31. Row 255 lands on 255, as the 13 dropped rows make up for the 13
// grey ones.
int PcdWindowRow(int s) {
    if (s < 0 || s > 255 || (s + 1) % 19 == 0) return -1;
    return kGreyRows + s - (s + 1) / 19;
}

int ReadPhotoCd(const char* path, int target, int x) {
    int handle = -1;
    if (platform::DosOpen(path, platform::DosOpenMode::Read, &handle) != platform::kDosOk)
        return Fail(-1, "File could not be opened");
    uint8_t head[32];
    uint32_t got = 0;
    if (platform::DosSeek(handle, kPcdSignatureOffset, platform::DosSeekFrom::Start, nullptr) != platform::kDosOk ||
        platform::DosRead(handle, head, sizeof head, &got) != platform::kDosOk || got < sizeof head)
        return Fail(handle, "File to small");
    if (std::memcmp(head, "PCD_IPI", 7) != 0) return Fail(handle, "Not Kodak-Photo-CD Format");
    // A pack that ends before its last chunk would leave half a picture.
    uint64_t size = 0;
    // Seeking to the end yields the size; the last seek then places the file at the first chunk,
    // where the reading loop expects it.
    if (platform::DosSeek(handle, 0, platform::DosSeekFrom::End, &size) != platform::kDosOk ||
        size < kPcdMinimumBytes ||
        platform::DosSeek(handle, kPcdBase4Offset, platform::DosSeekFrom::Start, nullptr) != platform::kDosOk)
        return Fail(handle, "File to small");

    int index = 0;
    for (int i = 0; i < kShownColumns; ++i) index = ui::AppendRowColour(index, 128, 128, 128);
    for (int row = 0; row < kGreyRows; ++row) {
        if (target == kScreenTarget) ui::WriteRow(182 + row, x, kShownColumns);
        else PutTargetRow(target, x, row);
    }
    std::array<uint8_t, kPcdChunkBytes> chunk{};
    std::array<uint8_t, 3 * kShownColumns> upper{}, lower{};
    for (uint32_t c = 0; c < kPcdChunks; ++c) {
        // A read can still fail after the length check. Rows drawn so far then stay, and restoring
        // the window is left to the caller.
        if (platform::DosRead(handle, chunk.data(), kPcdChunkBytes, &got) != platform::kDosOk ||
            got != kPcdChunkBytes)
            return Fail(handle, "File to small");
        for (int k = 0; k < kShownColumns; ++k) {
            const auto s = static_cast<std::size_t>(kColumnTable[static_cast<std::size_t>(k)]);
            // A chunk holds two luminance rows of 384 bytes, then 192 bytes for each chroma
            // channel. Two neighbouring columns share a pair: source column 17 takes bytes 776 and
            // 968.
            const uint8_t c1 = chunk[768 + s / 2], c2 = chunk[960 + s / 2];
            const PcdRgb a = PcdPixel(chunk[s], c1, c2);
            const PcdRgb b = PcdPixel(chunk[384 + s], c1, c2);
            const auto o = static_cast<std::size_t>(3 * k);
            upper[o] = a.blue, upper[o + 1] = a.green, upper[o + 2] = a.red;
            lower[o] = b.blue, lower[o + 1] = b.green, lower[o + 2] = b.red;
        }
        const int top = PcdWindowRow(static_cast<int>(2 * c)), bottom = PcdWindowRow(static_cast<int>(2 * c + 1));
        if (top >= 0) PutRow(upper.data(), target, x, top);
        if (bottom >= 0) PutRow(lower.data(), target, x, bottom);
    }
    platform::DosClose(handle);
    return 1;
}

}  // namespace store
