// Picture files through the imaging kit into a picture window or an icon
// file: file information, the fit into 319 x 256, grey margins, rows placed
// bottom-first for BMP and TGA, the display pump once per group of rows, and
// the error windows. Also the store's error-window hook.
#include "store/load_with_kit.h"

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

constexpr int kAreaColumns = 319;
constexpr int kGroupRows = 16;

IconRowWriterFn g_icon_row_writer = nullptr;
ErrorWindowFn g_error_hook = nullptr;
std::string g_last_message;

struct LoadPlacement {
    int target = kScreenTarget;
    int x = 0;
    int top = 0;            // window row of the first delivered row
    int step = 1;           // +1 top row first, -1 bottom row first
    int left = 0;           // left margin in pixels
    int width = 0;
};

void FillGreyRow() {
    int index = 0;
    for (int i = 0; i < kAreaColumns; ++i) index = ui::AppendRowColour(index, 128, 128, 128);
}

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
        if (row < 0 || row > 255) continue;
        // Converted at pixel 0, then moved to the left margin; the margins are
        // painted on every row, as the pump may have used RowBuffer meanwhile.
        ui::RgbToRow(bgr + static_cast<std::ptrdiff_t>(i) * stride, 0, width);
        if (p->left > 0 || width < kAreaColumns) {
            const std::size_t bpp = ui::g_video.BytesPerPixel;
            std::memmove(ui::RowBuffer + static_cast<std::size_t>(p->left) * bpp, ui::RowBuffer,
                         static_cast<std::size_t>(width) * bpp);
            int index = 0;
            for (int c = 0; c < p->left; ++c) index = ui::AppendRowColour(index, 128, 128, 128);
            index = (p->left + width) * static_cast<int>(bpp);
            for (int c = p->left + width; c < kAreaColumns; ++c) index = ui::AppendRowColour(index, 128, 128, 128);
        }
        PutAreaRow(*p, row);
    }
    rx::DisplayPump();
    return 0;
}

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

FittedSize FitPicture(uint32_t w, uint32_t h) {
    if (w == 0 || h == 0) return {1, 1};
    if (w <= 319 && h <= 256) return {w, h};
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

int TopMargin(uint32_t h) {
    if (h >= 256) return 0;
    uint32_t m = 256 - h;
    return static_cast<int>(m < 13 ? m : 13);
}

void SetIconRowWriter(IconRowWriterFn writer) { g_icon_row_writer = writer; }

void PutTargetRow(int target, int x, int row) {
    LoadPlacement p;
    p.target = target;
    p.x = x;
    PutAreaRow(p, row);
}

void SetErrorWindowHook(ErrorWindowFn hook) { g_error_hook = hook; }

ErrorWindowFn GetErrorWindowHook() { return g_error_hook; }

void ShowStoreError(const char* message, int x, int y) {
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
    if (text.size() > 48) text = message;
    ShowStoreError(text.c_str(), x, y);
}

const std::string& LastLoadError() { return g_last_message; }

int LoadWithKit(const char* path, int target, int x) {
    g_last_message.clear();
    platform::KitImageInfo info;
    int r = platform::KitFileInfo(path, &info);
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
    place.top = bottom_first ? m + h - 1 : m;
    place.step = bottom_first ? -1 : 1;

    if (target == kScreenTarget) {
        if (m > 0) ui::FillRect(x, kPictureTop, x + 318, kPictureTop + m - 1, 128, 128, 128);
        if (m + h <= 255) ui::FillRect(x, kPictureTop + m + h, x + 318, kPictureTop + 255, 128, 128, 128);
    } else {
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

int LoadPictureFile(const char* path, int window, std::string* error) {
    int r = LoadWithKit(path, kScreenTarget, window == 0 ? 0 : 321);
    if (error != nullptr) *error = r == 1 ? std::string() : g_last_message;
    return r;
}

}  // namespace store
