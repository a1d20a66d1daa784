// Picture files through the imaging kit into a picture window or an icon
// file: file information, the fit into 319 x 256, grey margins, rows placed
// bottom-first for BMP and TGA, the display pump once per group of rows, and
// the error windows. Also the store's error-window hook.
#include "store/load_with_kit.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dosfs.h"
#include "platform/imaging.h"
#include "rx/receive_control.h"
#include "store/image_store.h"
#include "ui/dialogs.h"
#include "ui/video.h"

namespace store {
namespace {

// Loads a picture by asking the kit for its format and size, working out the fit and margins, and
// having the kit call back with groups of rows. LoadWithKit sends these through the shared
// RowBuffer to a screen window or an icon file, while LoadPictureFitted fills the caller's RGB
// buffer and draws nothing. In both, a placement struct passed as callback context carries the
// geometry. An icon row writer must be set before an icon file is loaded, or its rows are dropped.
constexpr int kAreaColumns = 319;
constexpr int kGroupRows = 16;

IconRowWriterFn g_icon_row_writer = nullptr;
ErrorWindowFn g_error_hook = nullptr;
// Set by ShowStoreError and ShowWriteError and cleared when LoadWithKit starts, so a write error
// also replaces the last load message. LoadPictureFitted leaves it alone.
std::string g_last_message;

// Lives on LoadWithKit's stack and reaches DeliverRows as an untyped pointer, so it can be used
// only while KitLoadResized is running.
struct LoadPlacement {
    int target = kScreenTarget;
    int x = 0;
    int top = 0;            // window row of the first delivered row
    int step = 1;           // +1 top row first, -1 bottom row first
    int left = 0;           // left margin in pixels
    int width = 0;
};

// AppendRowColour returns the byte offset of the next pixel; chaining the calls fills the row at
// whatever pixel size the video mode has.
void FillGreyRow() {
    int index = 0;
    for (int i = 0; i < kAreaColumns; ++i) index = ui::AppendRowColour(index, 128, 128, 128);
}

// Sends the full 319 columns from RowBuffer, so the margins must be in the buffer beforehand.
void PutAreaRow(const LoadPlacement& p, int row) {
    if (p.target == kScreenTarget) {
        ui::WriteRow(kPictureTop + row, p.x, kAreaColumns);
    } else if (g_icon_row_writer != nullptr) {
        g_icon_row_writer(row, p.target, kAreaColumns);
    }
}

int DeliverRows(void* context, const uint8_t* bgr, int first, int rows, int stride, int width) {
    const auto* p = static_cast<const LoadPlacement*>(context);
    for (int i = 0; i < rows; ++i) {
        int row = p->top + p->step * (first + i);
        // The fit keeps margin plus height within 256 rows; this drops any further rows the kit
        // might deliver.
        if (row < 0 || row > 255) continue;
        // Converted at pixel 0, then moved to the left margin; the margins are
        // painted on every row, as the pump may have used RowBuffer meanwhile.
        ui::RgbToRow(bgr + static_cast<std::ptrdiff_t>(i) * stride, 0, width);
        // Both tests are needed: a width of 318 gives a left margin of 0 but still leaves one
        // column on the right to paint.
        if (p->left > 0 || width < kAreaColumns) {
            const std::size_t bpp = ui::g_video.BytesPerPixel;
            // Source and destination overlap when the margin is narrower than the picture, hence
            // memmove. The move must come before the margins are painted, or the grey would
            // overwrite picture pixels.
            std::memmove(ui::RowBuffer + static_cast<std::size_t>(p->left) * bpp, ui::RowBuffer,
                         static_cast<std::size_t>(width) * bpp);
            int index = 0;
            for (int c = 0; c < p->left; ++c) index = ui::AppendRowColour(index, 128, 128, 128);
            // The right margin starts behind the picture. With left 59 and width 200 that is
            // column 259, byte 518 at two bytes per pixel, and 60 columns follow.
            index = (p->left + width) * static_cast<int>(bpp);
            for (int c = p->left + width; c < kAreaColumns; ++c) index = ui::AppendRowColour(index, 128, 128, 128);
        }
        PutAreaRow(*p, row);
    }
    // Runs once the whole group has been written out, because the pump may overwrite RowBuffer.
    rx::DisplayPump();
    return 0;
}

// A format the kit can identify but that is not listed here is turned away before any pixel is
// loaded.
bool Accepted(platform::KitFormat f) {
    using platform::KitFormat;
    switch (f) {
    case KitFormat::Bmp: case KitFormat::Tiff: case KitFormat::Gif: case KitFormat::Pcx:
    case KitFormat::Jpeg: case KitFormat::Tga: case KitFormat::Cmp: case KitFormat::Png:
        return true;
    default:
        return false;
    }
}

int Fail(const char* message) {
    ShowStoreError(message, 177, 54);
    return 0;
}

}  // namespace

// Shrinks but does not enlarge: a picture that already fits keeps its size. A zero side gives 1 x
// 1, which also keeps the divisions below from dividing by zero.
FittedSize FitPicture(uint32_t w, uint32_t h) {
    if (w == 0 || h == 0) return {1, 1};
    if (w <= 319 && h <= 256) return {w, h};
    // The aspect ratio in 64ths, rounded down; 319 x 256 itself gives 79. A 640 x 480 picture
    // gives 85, so the width becomes 319 and the height 319 * 480 / 640 = 239. A 480 x 640 one
    // gives 48 and becomes 192 x 256. At exactly 79 the picture fills the area, slightly stretched
    // if need be. The 64-bit products cannot overflow.
    uint64_t r = 64ull * w / h;
    FittedSize f;
    if (r > 79) {
        f.width = 319;
        f.height = static_cast<uint32_t>(319ull * h / w);
    } else if (r < 79) {
        f.width = static_cast<uint32_t>(256ull * w / h);
        f.height = 256;
    } else {
        f = {319, 256};
    }
    // A very wide or very tall picture still keeps one row or column.
    if (f.width < 1) f.width = 1;
    if (f.height < 1) f.height = 1;
    return f;
}

// A height of 239 leaves 17 rows: 13 go above and 4 below. A height of 250 leaves 6, all above.
// The first test also keeps the unsigned subtraction from wrapping.
int TopMargin(uint32_t h) {
    if (h >= 256) return 0;
    uint32_t m = 256 - h;
    return static_cast<int>(m < 13 ? m : 13);
}

void SetIconRowWriter(IconRowWriterFn writer) { g_icon_row_writer = writer; }

// Gives other readers, such as the Photo CD one, the same choice between screen and icon file. The
// caller fills RowBuffer first.
void PutTargetRow(int target, int x, int row) {
    LoadPlacement p;
    p.target = target;
    p.x = x;
    PutAreaRow(p, row);
}

void SetErrorWindowHook(ErrorWindowFn hook) { g_error_hook = hook; }

ErrorWindowFn GetErrorWindowHook() { return g_error_hook; }

void ShowStoreError(const char* message, int x, int y) {
    // Stored before the window or hook runs, so a hook can already read it through LastLoadError.
    g_last_message = message;
    if (g_error_hook != nullptr) g_error_hook(message, x, y);
    else ui::ErrorWindow(message, x, y);
}

void ShowWriteError(const char* message, const char* path, int x, int y) {
    // A numbered name taken meanwhile is no fault: the writer takes the next.
    if (platform::DosLastErrno() == EEXIST) {
        g_last_message = message;
        return;
    }
    std::fprintf(stderr, "zumir: %s\n", platform::DosWriteErrorText(path).c_str());
    std::string text = std::string(message) + ": " + platform::DosLastReason();
    // Beyond 48 characters the window falls back to the bare message; the reason has already gone
    // to standard error.
    if (text.size() > 48) text = message;
    ShowStoreError(text.c_str(), x, y);
}

const std::string& LastLoadError() { return g_last_message; }

int LoadWithKit(const char* path, int target, int x) {
    g_last_message.clear();
    platform::KitImageInfo info;
    int r = platform::KitFileInfo(path, &info);
    // Tested ahead of the general failure so that lack of memory gets its own message.
    if (r == platform::kKitNoMemory) return Fail("Memory allocation error");
    if (r < 1) return Fail("Error at opening the image");
    if (!Accepted(info.format)) return Fail("Image format is not supported");

    FittedSize fit = FitPicture(info.width, info.height);
    const int w = static_cast<int>(fit.width);
    const int h = static_cast<int>(fit.height);
    const int m = TopMargin(fit.height);
    LoadPlacement place;
    place.target = target;
    place.x = x;
    place.width = w;
    place.left = w < kAreaColumns ? (kAreaColumns - w) / 2 : 0;
    bool bottom_first = info.format == platform::KitFormat::Bmp || info.format == platform::KitFormat::Tga;
    // BMP and TGA rows arrive bottom first. With a margin of 13 and a height of 100, delivered row
    // 0 goes to window row 112 and row 99 to row 13.
    place.top = bottom_first ? m + h - 1 : m;
    place.step = bottom_first ? -1 : 1;

    if (target == kScreenTarget) {
        // The margins are painted before the picture is known to load, so a failure can leave them
        // on the screen; the load browser takes a snapshot of the window for that reason. The
        // right edge x + 318 is inclusive, which makes 319 columns.
        if (m > 0) ui::FillRect(x, kPictureTop, x + 318, kPictureTop + m - 1, 128, 128, 128);
        if (m + h <= 255) ui::FillRect(x, kPictureTop + m + h, x + 318, kPictureTop + 255, 128, 128, 128);
    } else {
        // FillRect reaches only the screen, so an icon file gets its margins as grey rows: the top
        // ones now, the bottom ones after the picture.
        for (int row = 0; row < m; ++row) {
            FillGreyRow();
            PutAreaRow(place, row);
        }
    }

    r = platform::KitLoadResized(path, fit.width, fit.height, kGroupRows, DeliverRows, &place);
    if (r == platform::kKitNoMemory) return Fail("Memory allocation error");
    if (r < 1) return Fail("Bad image format");
    // A damaged picture is still sent as far as it reads; the operator is told.
    if (!platform::KitLastWarning().empty())
        std::fprintf(stderr, "%s: picture is damaged: %s\n", path, platform::KitLastWarning().c_str());

    if (target != kScreenTarget) {
        for (int row = m + h; row <= 255; ++row) {
            FillGreyRow();
            PutAreaRow(place, row);
        }
    }
    return 1;
}

namespace {

struct FullPlacement {
    std::vector<uint8_t>* rgb;
    uint32_t width, left, top;
    int step;  // -1: the file delivers its bottom row first
    uint32_t rows;
};

// Copies delivered rows straight into the caller's buffer and swaps the kit's blue, green, red
// order to red, green, blue. Rows past the fitted height are skipped and columns past the right
// edge are cut off, which keeps writes inside the buffer.
int DeliverFullRows(void* context, const uint8_t* bgr, int first, int rows, int stride, int width) {
    auto* p = static_cast<FullPlacement*>(context);
    for (int i = 0; i < rows; ++i) {
        const auto k = static_cast<uint32_t>(first + i);
        if (k >= p->rows || width <= 0) continue;
        // With top 88 and 320 rows, a bottom-first file puts its first row at 407 and its last at
        // 88.
        const uint32_t row = p->step > 0 ? p->top + k : p->top + p->rows - 1 - k;
        const uint8_t* src = bgr + static_cast<std::ptrdiff_t>(i) * stride;
        const auto n = std::min<uint32_t>(static_cast<uint32_t>(width), p->width);
        uint8_t* dst = p->rgb->data() + (static_cast<std::size_t>(row) * p->width + p->left) * 3;
        (void)n;
        for (int x = 0; x < width && p->left + static_cast<uint32_t>(x) < p->width; ++x) {
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
    }
    return 0;
}

}  // namespace

int LoadPictureFitted(const char* path, uint32_t width, uint32_t height, std::vector<uint8_t>* rgb,
                      std::string* error) {
    // Reports through the error string alone; no window opens here.
    const auto fail = [&](const char* message) {
        if (error != nullptr) *error = message;
        return 0;
    };
    platform::KitImageInfo info;
    int r = platform::KitFileInfo(path, &info);
    if (r == platform::kKitNoMemory) return fail("Memory allocation error");
    if (r < 1) return fail("Error at opening the image");
    if (!Accepted(info.format)) return fail("Image format is not supported");
    if (width == 0 || height == 0 || info.width == 0 || info.height == 0) return fail("Bad image format");
    // Scaled up or down into width x height, the aspect kept, centred on grey.
    uint32_t w = width, h = height;
    // Compares the aspect ratios by cross-multiplying, so no rounding enters the choice. For 1000
    // x 500 into 640 x 496, 496000 exceeds 320000: the width stays 640, the height becomes 320,
    // and 88 grey rows remain above and below.
    if (static_cast<uint64_t>(info.width) * height > static_cast<uint64_t>(info.height) * width)
        h = std::max<uint32_t>(1, static_cast<uint32_t>(static_cast<uint64_t>(info.height) * width / info.width));
    else
        w = std::max<uint32_t>(1, static_cast<uint32_t>(static_cast<uint64_t>(info.width) * height / info.height));
    // Filling everything with grey first makes the margins, so the callback writes only picture
    // pixels. From here on the caller's old contents are gone, even if the load then fails.
    rgb->assign(static_cast<std::size_t>(width) * height * 3, 128);
    const bool bottom_first = info.format == platform::KitFormat::Bmp || info.format == platform::KitFormat::Tga;
    FullPlacement place{rgb, width, (width - w) / 2, (height - h) / 2, bottom_first ? -1 : 1, h};
    r = platform::KitLoadResized(path, w, h, kGroupRows, DeliverFullRows, &place);
    if (r == platform::kKitNoMemory) return fail("Memory allocation error");
    if (r < 1) return fail("Bad image format");
    if (!platform::KitLastWarning().empty())
        std::fprintf(stderr, "%s: picture is damaged: %s\n", path, platform::KitLastWarning().c_str());
    if (error != nullptr) error->clear();
    return 1;
}

int LoadPictureFile(const char* path, int window, std::string* error) {
    int r = LoadWithKit(path, kScreenTarget, window == 0 ? 0 : 321);
    // The message is copied out, so the caller's text does not change with the next load.
    if (error != nullptr) *error = r == 1 ? std::string() : g_last_message;
    return r;
}

}  // namespace store
