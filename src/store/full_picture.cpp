// Full-resolution pictures through the imaging kit.
#include "store/full_picture.h"

#include "core/config.h"
#include "platform/imaging.h"
#include "store/save.h"

namespace store {
namespace {

// Writes an in-memory RGB picture to a file by letting the imaging kit pull its rows through a
// callback. SaveFullPicture wraps the pixel pointer and width in a Rows and picks the kit call
// from the format code. FillRows then copies each requested group of rows into the kit's buffer as
// BGR. Rows only borrows the pixels, so they must stay valid until the kit call returns.
struct Rows {
    const uint8_t* rgb;
    int width;
};

int FillRows(void* context, uint8_t* bgr, int first, int rows, int stride, int width) {
    const Rows& r = *static_cast<const Rows*>(context);
    if (width != r.width) return 1;
    for (int k = 0; k < rows; ++k) {
        const uint8_t* in = r.rgb + static_cast<std::size_t>(first + k) * static_cast<std::size_t>(r.width) * 3;
        // The offset is computed signed, so the stride may exceed width x 3 or be negative.
        uint8_t* out = bgr + static_cast<std::ptrdiff_t>(k) * stride;
        for (int x = 0; x < width; ++x) {
            out[3 * x] = in[3 * x + 2];
            out[3 * x + 1] = in[3 * x + 1];
            out[3 * x + 2] = in[3 * x];
        }
    }
    return 0;
}

}  // namespace

bool SaveFullPicture(const char* path, int format, const uint8_t* rgb, int width, int height) {
    if (rgb == nullptr || width <= 0 || height <= 0) return false;
    Rows rows{rgb, width};
    const auto w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
    constexpr int kGroup = 64;
    // Starts as a failure, so a format code that matches no branch returns false.
    int r = platform::kKitException;
    if (format == kPngFormat) {
        r = platform::KitSave(path, platform::KitSaveKind::Png, 0, w, h, kGroup, FillRows, &rows);
    } else if (format >= 0 && format <= 2) {
        r = platform::KitSave(path, platform::KitSaveKind::Jpeg, format, w, h, kGroup, FillRows, &rows);
    } else if (format >= 3 && format <= 5) {
        // Codes 3, 4 and 5 become 0, 1 and 2 here.
        r = platform::KitSave(path, platform::KitSaveKind::Cmp, format - 3, w, h, kGroup, FillRows, &rows);
    } else if (format == static_cast<int>(core::SaveFormat::Bmp24)) {
        r = platform::KitSaveAs(path, "BMP", w, h, kGroup, FillRows, &rows);
    } else if (format == static_cast<int>(core::SaveFormat::Tiff24)) {
        r = platform::KitSaveAs(path, "TIFF", w, h, kGroup, FillRows, &rows);
    }
    return r == platform::kKitOk;
}

}  // namespace store
