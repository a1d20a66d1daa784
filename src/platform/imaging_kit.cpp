// The imaging kit over GraphicsMagick's Magick++, built as the module
// imaging.cpp loads on first use: file information, loading
// resized to an exact size into B,G,R row groups (bottom row first for BMP
// and TGA), saving JPEG, CMP (lossy WebP) and PNG from rows. Files are read
// into memory and decoded from a blob by the decoder their signature names,
// so no name is taken as a format prefix or command and no other decoder sees
// outside bytes; resource limits stop hostile files.
#include "platform/imaging_module.h"

#include <Magick++.h>
#include <magick/confirm_access.h>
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

// The loading program's file layer: its one atomic writer and its handles,
// whose state (the last failure's reason) the program reads afterwards.
const ImagingHost* g_host = nullptr;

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
    // Station pictures are small: OpenMP workers cost far more CPU than they save.
    MagickLib::SetMagickResourceLimit(MagickLib::ThreadsResource, 1);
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
    if (g_host->open(path, DosOpenMode::Read, &handle) != kDosOk) return kKitException;
    uint64_t size = 0;
    int result = kKitOk;
    if (g_host->seek(handle, 0, DosSeekFrom::End, &size) != kDosOk ||
        g_host->seek(handle, 0, DosSeekFrom::Start, nullptr) != kDosOk) {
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
            (g_host->read(handle, bytes->data(), static_cast<uint32_t>(size), &done) != kDosOk || done != size))
            result = kKitException;
    }
    g_host->close(handle);
    return result;
}

bool StartsWith(const std::vector<uint8_t>& b, std::size_t at, const char* sig, std::size_t n) {
    if (b.size() < at + n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (b[at + i] != static_cast<uint8_t>(sig[i])) return false;
    return true;
}

// A TGA header: colour map 0 or 1, an image type TGA knows, a size, a depth.
// (The kit would otherwise hand unsigned bytes named .TGA to whatever decoder
// their first bytes suggest.)
bool PlausibleTgaHeader(const std::vector<uint8_t>& b) {
    if (b.size() < 18 || b[1] > 1) return false;
    const uint8_t type = b[2];
    if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) return false;
    const uint8_t depth = b[16];
    if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32) return false;
    return (b[12] | b[13]) != 0 && (b[14] | b[15]) != 0;
}

// Which decoder may see the bytes: only the formats the station reads reach
// GraphicsMagick, chosen by their signature (TGA, which has none, by its
// name). A few other picture formats are named so that they can be refused as
// unsupported; anything else is not a picture.
KitFormat SniffFormat(const std::vector<uint8_t>& b, const char* path) {
    if (StartsWith(b, 0, "BM", 2)) return KitFormat::Bmp;
    if (StartsWith(b, 0, "II*\0", 4) || StartsWith(b, 0, "MM\0*", 4)) return KitFormat::Tiff;
    if (StartsWith(b, 0, "GIF87a", 6) || StartsWith(b, 0, "GIF89a", 6)) return KitFormat::Gif;
    if (b.size() >= 128 && b[0] == 0x0A && b[1] <= 5 && b[2] <= 1) return KitFormat::Pcx;
    if (StartsWith(b, 0, "\xFF\xD8\xFF", 3)) return KitFormat::Jpeg;
    if (StartsWith(b, 0, "\x89PNG\r\n\x1A\n", 8)) return KitFormat::Png;
    if (StartsWith(b, 0, "RIFF", 4) && StartsWith(b, 8, "WEBP", 4)) return KitFormat::Cmp;
    if (b.size() >= 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7') return KitFormat::Other;   // PNM
    if (StartsWith(b, 2048, "PCD_IPI", 7) || StartsWith(b, 0, "8BPS", 4) ||
        StartsWith(b, 0, "\xFF\x0A", 2) || StartsWith(b, 4, "ftyp", 4) || StartsWith(b, 0, "\0\0\1\0", 4))
        return KitFormat::Other;   // Photo CD, Photoshop, JPEG XL, HEIF/AVIF, icons
    if (HasExtension(path, ".TGA") && PlausibleTgaHeader(b)) return KitFormat::Tga;
    return KitFormat::Unknown;
}

const char* MagickOf(KitFormat f) {
    switch (f) {
    case KitFormat::Bmp: return "BMP";
    case KitFormat::Tiff: return "TIFF";
    case KitFormat::Gif: return "GIF";
    case KitFormat::Pcx: return "PCX";
    case KitFormat::Jpeg: return "JPEG";
    case KitFormat::Tga: return "TGA";
    case KitFormat::Cmp: return "WEBP";
    case KitFormat::Png: return "PNG";
    default: return nullptr;
    }
}

KitFormat MagickFamily(const std::string& magick) {
    if (magick == "BMP" || magick == "BMP2" || magick == "BMP3") return KitFormat::Bmp;
    if (magick == "TIFF" || magick == "TIF" || magick == "TIFF64" || magick == "PTIF") return KitFormat::Tiff;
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

std::string g_kit_warning;   // the decoder's warning on the last picture read

// Pings (header only) or reads the blob with the decoder of format.
int Decode(Magick::Image& image, const Magick::Blob& blob, KitFormat format, bool ping,
           const Magick::Geometry* size_hint) {
    const char* magick = MagickOf(format);
    if (magick == nullptr) return kKitException;
    try {
        image = Magick::Image();
        image.subRange(1);
        image.magick(magick);
        if (size_hint != nullptr) image.size(*size_hint);
        if (ping) image.ping(blob); else image.read(blob);
        return image.columns() > 0 && image.rows() > 0 ? kKitOk : kKitException;
    } catch (const Magick::Warning& w) {
        // A truncated JPEG and the like: what was decoded is usable, and the
        // operator hears why it looks as it does.
        try {
            if (!ping) g_kit_warning = w.what();
            if (image.columns() > 0 && image.rows() > 0) return kKitOk;
        } catch (const Magick::Exception&) {
        }
        return kKitException;
    } catch (const Magick::Exception& e) {
        return CodeOf(e);
    } catch (const std::bad_alloc&) {
        return kKitNoMemory;
    } catch (const std::exception&) {
        return kKitException;
    }
}

}  // namespace

namespace {

// The coders the station uses; every other one is removed from the kit, so
// that no outside bytes reach a decoder of another format or one that runs
// an external program.
constexpr const char* kKeptCoders[] = {
    "BMP", "BMP2", "BMP3", "TIFF", "TIF", "TIFF64", "PTIF", "GIF", "GIF87", "PCX", "JPEG", "JPG",
    "TGA", "ICB", "VDA", "VST", "WEBP", "PNG", "PNG8", "PNG24", "PNG32"};

bool Kept(const char* name) {
    for (const char* k : kKeptCoders)
        if (std::strcmp(k, name) == 0) return true;
    return false;
}

void KeepOnlyStationCoders() {
    MagickLib::ExceptionInfo exception;
    MagickLib::GetExceptionInfo(&exception);
    MagickLib::MagickInfo** all = MagickLib::GetMagickInfoArray(&exception);
    std::vector<std::string> drop;
    if (all != nullptr) {
        for (std::size_t i = 0; all[i] != nullptr; ++i)
            if (all[i]->name != nullptr && !Kept(all[i]->name)) drop.emplace_back(all[i]->name);
        MagickLib::MagickFree(all);
    }
    MagickLib::DestroyExceptionInfo(&exception);
    for (const std::string& name : drop) MagickLib::UnregisterMagickInfo(name.c_str());
}

// No programs and no URLs, whatever a file asks for.
MagickPassFail ConfirmAccess(const MagickLib::ConfirmAccessMode mode, const char*,
                                        MagickLib::ExceptionInfo*) {
    return mode == MagickLib::FileReadConfirmAccessMode || mode == MagickLib::FileWriteConfirmAccessMode
               ? MagickPass : MagickFail;
}

void StartKit() {
    std::call_once(g_kit_once, [] {
        // The kit's own signal handlers would end the program behind our back
        // (RTS left up, settings not stored).
        MagickLib::ExceptionInfo exception;
        MagickLib::GetExceptionInfo(&exception);
        MagickLib::InitializeMagickEx(nullptr, MAGICK_OPT_NO_SIGNAL_HANDER, &exception);
        MagickLib::DestroyExceptionInfo(&exception);
        SetLimits();
        MagickLib::MagickSetConfirmAccessHandler(ConfirmAccess);
        KeepOnlyStationCoders();
    });
}

bool DecoderAvailable(const char* name) {
    StartKit();
    MagickLib::ExceptionInfo exception;
    MagickLib::GetExceptionInfo(&exception);
    const MagickLib::MagickInfo* info = MagickLib::GetMagickInfo(name, &exception);
    MagickLib::DestroyExceptionInfo(&exception);
    return info != nullptr && info->name != nullptr && std::strcmp(info->name, name) == 0 &&
           info->decoder != nullptr;
}

int FileInfo(const char* path, KitImageInfo* info) {
    StartKit();
    *info = KitImageInfo{};
    std::vector<uint8_t> bytes;
    int r = ReadFileBytes(path, &bytes);
    if (r != kKitOk) return r;
    const KitFormat format = SniffFormat(bytes, path);
    if (format == KitFormat::Unknown) return kKitException;
    info->format = format;
    if (format == KitFormat::Other) {
        std::snprintf(info->format_name, sizeof info->format_name, "%s", "OTHER");
        return kKitOk;   // recognised, and never decoded
    }
    Magick::Blob blob(bytes.data(), bytes.size());
    Magick::Image image;
    r = Decode(image, blob, format, true, nullptr);
    if (r != kKitOk) return r;
    try {
        // The decoder that ran must be the one the signature named.
        if (MagickFamily(image.magick()) != format) return kKitException;
        info->width = static_cast<uint32_t>(image.columns());
        info->height = static_cast<uint32_t>(image.rows());
        std::snprintf(info->format_name, sizeof info->format_name, "%s", image.magick().c_str());
    } catch (const Magick::Exception&) {
        return kKitException;
    }
    if (static_cast<uint64_t>(info->width) * info->height > kKitMaxPixels) return kKitNoMemory;
    return kKitOk;
}

int LoadResized(const char* path, uint32_t width, uint32_t height, int group_rows,
                   KitRowSink sink, void* context) {
    StartKit();
    if (width == 0 || height == 0 || width > 4096 || height > 4096 || group_rows < 1) return kKitNoMemory;
    KitImageInfo info;
    int r = FileInfo(path, &info);
    if (r != kKitOk) return r;
    if (MagickOf(info.format) == nullptr) return kKitException;
    std::vector<uint8_t> bytes;
    r = ReadFileBytes(path, &bytes);
    if (r != kKitOk) return r;
    Magick::Blob blob(bytes.data(), bytes.size());
    bytes.clear();
    bytes.shrink_to_fit();
    Magick::Image image;
    g_kit_warning.clear();
    // A JPEG can decode at a reduced scale no smaller than the target.
    Magick::Geometry hint(width, height);
    r = Decode(image, blob, info.format, false, info.format == KitFormat::Jpeg ? &hint : nullptr);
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

const std::string& LastWarning() { return g_kit_warning; }

// Collects the rows into the kit's bitmap and encodes it as magick at quality
// (0: the coder's default), then replaces path atomically.
int SaveRows(const char* path, const char* magick, int quality, uint32_t width, uint32_t height,
             int group_rows, KitRowSource source, void* context) {
    StartKit();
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
    return g_host->write_atomically(path, out.data(), out.length()) == kDosOk ? kKitOk : kKitWriteFailed;
}

int Save(const char* path, KitSaveKind kind, int quality_level, uint32_t width,
            uint32_t height, int group_rows, KitRowSource source, void* context) {
    switch (kind) {
    case KitSaveKind::Jpeg:
        return SaveRows(path, "JPEG", KitJpegQuality(quality_level), width, height, group_rows, source, context);
    case KitSaveKind::Cmp:
        return SaveRows(path, "WEBP", KitCmpQuality(quality_level), width, height, group_rows, source, context);
    case KitSaveKind::Png:
        break;
    }
    // zlib level 1 with adaptive row filters: a fraction of the default's time
    // for a few per cent more bytes (quality = level * 10 + filter).
    constexpr int kPngQuality = 15;
    return SaveRows(path, "PNG", kPngQuality, width, height, group_rows, source, context);
}

int SaveAs(const char* path, const char* format, uint32_t width, uint32_t height,
              int group_rows, KitRowSource source, void* context) {
    static const char* const kFormats[] = {"BMP", "TIFF", "GIF", "PCX", "JPEG", "TGA", "WEBP", "PNG"};
    for (const char* f : kFormats)
        if (std::strcmp(f, format) == 0)
            return SaveRows(path, f, 0, width, height, group_rows, source, context);
    return kKitException;
}

constexpr ImagingModule kModule = {
    kImagingModuleVersion, sizeof(ImagingModule), StartKit, DecoderAvailable,
    FileInfo, LoadResized, LastWarning, Save, SaveAs,
};

}  // namespace
}  // namespace platform

extern "C" __attribute__((visibility("default"))) const platform::ImagingModule* zumir_imaging_module(
    const platform::ImagingHost* host) {
    if (host == nullptr || host->version != platform::kImagingModuleVersion) return nullptr;
    platform::g_host = host;
    return &platform::kModule;
}
