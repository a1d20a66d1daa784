// The imaging kit over GraphicsMagick's Magick++: file information, loading
// resized to an exact size into B,G,R row groups (bottom row first for BMP
// and TGA), saving JPEG, CMP (lossy WebP) and PNG from rows. Files are read
// into memory by the kit itself and decoded from a blob, so no name is ever
// taken as a format prefix or a command; resource limits stop hostile files.
#include "platform/imaging.h"

#include <Magick++.h>
#include <magick/resource.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/dosfs.h"

namespace platform {
namespace {

// The largest picture file the kit reads at all.
constexpr uint64_t kMaxFileBytes = 256ull * 1024 * 1024;

std::once_flag g_kit_once;

void SetLimits() {
    MagickLib::SetMagickResourceLimit(MagickLib::PixelsResource,
                                      static_cast<MagickLib::magick_int64_t>(kKitMaxPixels));
    MagickLib::SetMagickResourceLimit(MagickLib::WidthResource, 100000);
    MagickLib::SetMagickResourceLimit(MagickLib::HeightResource, 100000);
    MagickLib::SetMagickResourceLimit(MagickLib::MemoryResource, 1024ll * 1024 * 1024);
    MagickLib::SetMagickResourceLimit(MagickLib::MapResource, 512ll * 1024 * 1024);
    MagickLib::SetMagickResourceLimit(MagickLib::DiskResource, 0);
}

bool HasExtension(const char* path, const char* ext) {
    std::size_t n = std::strlen(path), e = std::strlen(ext);
    if (n < e) return false;
    for (std::size_t i = 0; i < e; ++i) {
        char c = path[n - e + i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != ext[i]) return false;
    }
    return true;
}

// Reads the whole file through the DOS layer; kKitOk, kKitException or kKitNoMemory.
int ReadFileBytes(const char* path, std::vector<uint8_t>* bytes) {
    int handle = -1;
    if (DosOpen(path, DosOpenMode::Read, &handle) != kDosOk) return kKitException;
    uint64_t size = 0;
    int result = kKitOk;
    if (DosSeek(handle, 0, DosSeekFrom::End, &size) != kDosOk ||
        DosSeek(handle, 0, DosSeekFrom::Start, nullptr) != kDosOk) {
        result = kKitException;
    } else if (size == 0) {
        result = kKitException;
    } else if (size > kMaxFileBytes) {
        result = kKitNoMemory;
    } else {
        try {
            bytes->resize(static_cast<std::size_t>(size));
        } catch (const std::bad_alloc&) {
            result = kKitNoMemory;
        }
        uint32_t done = 0;
        if (result == kKitOk &&
            (DosRead(handle, bytes->data(), static_cast<uint32_t>(size), &done) != kDosOk || done != size))
            result = kKitException;
    }
    DosClose(handle);
    return result;
}

KitFormat FormatOf(const std::string& magick) {
    if (magick == "BMP" || magick == "BMP2" || magick == "BMP3") return KitFormat::Bmp;
    if (magick == "TIFF" || magick == "TIF" || magick == "TIFF64") return KitFormat::Tiff;
    if (magick == "GIF" || magick == "GIF87") return KitFormat::Gif;
    if (magick == "PCX") return KitFormat::Pcx;
    if (magick == "JPEG" || magick == "JPG") return KitFormat::Jpeg;
    if (magick == "TGA" || magick == "ICB" || magick == "VDA" || magick == "VST") return KitFormat::Tga;
    if (magick == "WEBP") return KitFormat::Cmp;
    if (magick == "PNG" || magick == "PNG8" || magick == "PNG24" || magick == "PNG32") return KitFormat::Png;
    return KitFormat::Other;
}

int CodeOf(const Magick::Exception& e) {
    if (dynamic_cast<const Magick::ErrorResourceLimit*>(&e) != nullptr) return kKitNoMemory;
    if (dynamic_cast<const Magick::WarningResourceLimit*>(&e) != nullptr) return kKitNoMemory;
    const char* what = e.what();
    if (what != nullptr && (std::strstr(what, "limit") != nullptr || std::strstr(what, "Memory") != nullptr))
        return kKitNoMemory;
    return kKitException;
}

// Pings (header only) or reads the blob; TGA has no signature, so a .TGA name
// that nothing recognises is tried as TGA. Returns kKitOk or a failure code.
int Decode(Magick::Image& image, const Magick::Blob& blob, const char* path, bool ping,
           const Magick::Geometry* size_hint) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            image = Magick::Image();
            image.subRange(1);
            if (attempt == 1) image.magick("TGA");
            if (size_hint != nullptr) image.size(*size_hint);
            if (ping) image.ping(blob); else image.read(blob);
            return image.columns() > 0 && image.rows() > 0 ? kKitOk : kKitException;
        } catch (const Magick::Warning&) {
            // A truncated JPEG and the like: what was decoded is usable.
            try {
                if (image.columns() > 0 && image.rows() > 0) return kKitOk;
            } catch (const Magick::Exception&) {
            }
            return kKitException;
        } catch (const Magick::Exception& e) {
            int code = CodeOf(e);
            if (code == kKitNoMemory || attempt == 1 || !HasExtension(path, ".TGA")) return code;
        } catch (const std::bad_alloc&) {
            return kKitNoMemory;
        } catch (const std::exception&) {
            return kKitException;
        }
    }
    return kKitException;
}

}  // namespace

void InitImagingKit() {
    std::call_once(g_kit_once, [] {
        Magick::InitializeMagick(nullptr);
        SetLimits();
    });
}

int KitFileInfo(const char* path, KitImageInfo* info) {
    InitImagingKit();
    *info = KitImageInfo{};
    std::vector<uint8_t> bytes;
    int r = ReadFileBytes(path, &bytes);
    if (r != kKitOk) return r;
    Magick::Blob blob(bytes.data(), bytes.size());
    Magick::Image image;
    r = Decode(image, blob, path, true, nullptr);
    if (r != kKitOk) return r;
    try {
        std::string magick = image.magick();
        info->format = FormatOf(magick);
        info->width = static_cast<uint32_t>(image.columns());
        info->height = static_cast<uint32_t>(image.rows());
        std::snprintf(info->format_name, sizeof info->format_name, "%s", magick.c_str());
    } catch (const Magick::Exception&) {
        return kKitException;
    }
    if (static_cast<uint64_t>(info->width) * info->height > kKitMaxPixels) return kKitNoMemory;
    return kKitOk;
}

int KitLoadResized(const char* path, uint32_t width, uint32_t height, int group_rows,
                   KitRowSink sink, void* context) {
    InitImagingKit();
    if (width == 0 || height == 0 || width > 4096 || height > 4096 || group_rows < 1) return kKitNoMemory;
    KitImageInfo info;
    int r = KitFileInfo(path, &info);
    if (r != kKitOk) return r;
    std::vector<uint8_t> bytes;
    r = ReadFileBytes(path, &bytes);
    if (r != kKitOk) return r;
    Magick::Blob blob(bytes.data(), bytes.size());
    bytes.clear();
    bytes.shrink_to_fit();
    Magick::Image image;
    // A JPEG can decode at a reduced scale no smaller than the target.
    Magick::Geometry hint(width, height);
    r = Decode(image, blob, path, false, info.format == KitFormat::Jpeg ? &hint : nullptr);
    if (r != kKitOk) return r;
    bool bottom_first = info.format == KitFormat::Bmp || info.format == KitFormat::Tga;
    std::vector<uint8_t> rows;
    try {
        if (image.colorSpace() == Magick::CMYKColorspace) image.colorSpace(Magick::RGBColorspace);
        if (image.columns() != width || image.rows() != height) {
            Magick::Geometry exact(width, height);
            exact.aspect(true);
            image.resize(exact);
        }
        if (image.columns() != width || image.rows() != height) return kKitException;
        const int stride = static_cast<int>(width) * 3;
        rows.resize(static_cast<std::size_t>(stride) * static_cast<std::size_t>(group_rows));
        int h = static_cast<int>(height);
        for (int first = 0; first < h; first += group_rows) {
            int n = std::min(group_rows, h - first);
            for (int i = 0; i < n; ++i) {
                int delivered = first + i;
                int y = bottom_first ? h - 1 - delivered : delivered;
                image.write(0, y, width, 1, "BGR", Magick::CharPixel,
                            rows.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(stride));
            }
            if (sink(context, rows.data(), first, n, stride, static_cast<int>(width)) != 0)
                return kKitCallbackStop;
        }
    } catch (const Magick::Warning&) {
        return kKitException;
    } catch (const Magick::Exception& e) {
        return CodeOf(e);
    } catch (const std::bad_alloc&) {
        return kKitNoMemory;
    }
    return kKitOk;
}

int KitJpegQuality(int quality_level) {
    constexpr int kQuality[3] = {25, 60, 90};
    return kQuality[quality_level < 0 ? 0 : quality_level > 2 ? 2 : quality_level];
}

int KitCmpQuality(int quality_level) {
    constexpr int kQuality[3] = {30, 60, 90};
    return kQuality[quality_level < 0 ? 0 : quality_level > 2 ? 2 : quality_level];
}

namespace {

// Collects the rows into the kit's bitmap and encodes it as magick at quality
// (0: the coder's default), then replaces path atomically.
int SaveRows(const char* path, const char* magick, int quality, uint32_t width, uint32_t height,
             int group_rows, KitRowSource source, void* context) {
    InitImagingKit();
    if (width == 0 || height == 0 || width > 4096 || height > 4096 || group_rows < 1) return kKitNoMemory;
    const int stride = static_cast<int>(width) * 3;
    std::vector<uint8_t> bitmap;
    try {
        bitmap.resize(static_cast<std::size_t>(stride) * height);
    } catch (const std::bad_alloc&) {
        return kKitNoMemory;
    }
    int h = static_cast<int>(height);
    for (int first = 0; first < h; first += group_rows) {
        int n = std::min(group_rows, h - first);
        if (source(context, bitmap.data() + static_cast<std::size_t>(first) * static_cast<std::size_t>(stride),
                   first, n, stride, static_cast<int>(width)) != 0)
            return kKitCallbackStop;
    }
    Magick::Blob out;
    try {
        Magick::Image image(width, height, "BGR", Magick::CharPixel, bitmap.data());
        image.magick(magick);
        image.depth(8);
        if (quality > 0) image.quality(static_cast<unsigned>(quality));
        image.write(&out);
    } catch (const Magick::Warning&) {
        if (out.length() == 0) return kKitException;
    } catch (const Magick::Exception& e) {
        return CodeOf(e);
    } catch (const std::bad_alloc&) {
        return kKitNoMemory;
    }
    if (out.length() == 0) return kKitException;
    return WriteFileAtomically(path, out.data(), out.length()) == kDosOk ? kKitOk : kKitException;
}

}  // namespace

int KitSave(const char* path, KitSaveKind kind, int quality_level, uint32_t width,
            uint32_t height, int group_rows, KitRowSource source, void* context) {
    switch (kind) {
    case KitSaveKind::Jpeg:
        return SaveRows(path, "JPEG", KitJpegQuality(quality_level), width, height, group_rows, source, context);
    case KitSaveKind::Cmp:
        return SaveRows(path, "WEBP", KitCmpQuality(quality_level), width, height, group_rows, source, context);
    case KitSaveKind::Png:
        break;
    }
    return SaveRows(path, "PNG", 0, width, height, group_rows, source, context);
}

int KitSaveAs(const char* path, const char* format, uint32_t width, uint32_t height,
              int group_rows, KitRowSource source, void* context) {
    static const char* const kFormats[] = {"BMP", "TIFF", "GIF", "PCX", "JPEG", "TGA", "WEBP", "PNG"};
    for (const char* f : kFormats)
        if (std::strcmp(f, format) == 0)
            return SaveRows(path, f, 0, width, height, group_rows, source, context);
    return kKitException;
}

}  // namespace platform
