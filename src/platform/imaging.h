// The imaging kit: file information, loading a picture file resized to an
// exact bitmap size into 24-bit B,G,R rows handed to a row callback, saving a
// picture supplied by a row callback as JPEG, CMP (lossy WebP) or PNG, with
// resource limits that make hostile files fail fast.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Loads the kit now (the first call of any picture function does it too;
// later calls do nothing): a module found beside the program or in its
// library directory (a clear message once when it is missing, and every
// call fails). Leaves
// only the coders of BMP, TIFF, GIF, PCX, JPEG, TGA, WebP and PNG in the kit
// and refuses every program run and URL a file might ask for.
void InitImagingKit();
// Whether the kit still has a decoder of that name ("PNG" yes, "MPEG" no).
bool KitDecoderAvailable(const char* name);

// What the kit recognised a file as.
enum class KitFormat : uint8_t {
    Unknown = 0, Bmp, Tiff, Gif, Pcx, Jpeg, Tga, Cmp /* WebP */, Png, Other,
};

struct KitImageInfo {
    KitFormat format = KitFormat::Unknown;
    uint32_t width = 0;
    uint32_t height = 0;
    char format_name[16] = {};   // the kit's own name, for messages
};

// Results below 1 are failures.
inline constexpr int kKitOk = 1;
inline constexpr int kKitException = -1;   // unreadable, not a picture, truncated beyond use
inline constexpr int kKitNoMemory = -2;    // over the resource limits (huge picture, bomb)
inline constexpr int kKitCallbackStop = -3;
inline constexpr int kKitWriteFailed = -4;  // the file could not be written: DosLastReason says why

// Pixels above this many make a file fail at once with kKitNoMemory.
inline constexpr uint64_t kKitMaxPixels = 100'000'000;

int KitFileInfo(const char* path, KitImageInfo* info);

// Rows of a loaded picture: rows rows of width x 3 bytes (B,G,R), stride bytes
// apart, in delivery order (bottom row first for BMP and TGA, else top first).
// first is the count of rows already delivered. A result other than 0 stops the load.
using KitRowSink = int (*)(void* context, const uint8_t* bgr, int first, int rows,
                           int stride, int width);
// Loads path resized to exactly width x height and hands its rows to sink in
// groups of at most group_rows. kKitOk, kKitException or kKitNoMemory.
int KitLoadResized(const char* path, uint32_t width, uint32_t height, int group_rows,
                   KitRowSink sink, void* context);

// Rows of a picture to save, top row first: fill rows rows of width x 3 bytes
// (B,G,R) at bgr, stride bytes apart, starting with picture row first.
using KitRowSource = int (*)(void* context, uint8_t* bgr, int first, int rows, int stride,
                             int width);
enum class KitSaveKind : uint8_t { Jpeg = 0, Cmp = 1, Png = 2 };
// quality_level 0 low, 1 medium, 2 high (ignored for PNG). Writes through a
// temporary file renamed over path on success; kKitOk or a negative code.
// The decoder's warning on the last picture KitLoadResized read ("Premature
// end of JPEG file"), empty when it read cleanly.
const std::string& KitLastWarning();
int KitSave(const char* path, KitSaveKind kind, int quality_level, uint32_t width,
            uint32_t height, int group_rows, KitRowSource source, void* context);

// Any of "BMP", "TIFF", "GIF", "PCX", "JPEG", "TGA", "WEBP", "PNG" at the
// coder's defaults (tools and test pictures); as KitSave otherwise.
int KitSaveAs(const char* path, const char* format, uint32_t width, uint32_t height,
              int group_rows, KitRowSource source, void* context);

// The kit quality used for each level (JPEG quality, WebP quality).
inline int KitJpegQuality(int quality_level) {
    constexpr int kQuality[3] = {25, 60, 90};
    return kQuality[quality_level < 0 ? 0 : quality_level > 2 ? 2 : quality_level];
}
inline int KitCmpQuality(int quality_level) {
    constexpr int kQuality[3] = {30, 60, 90};
    return kQuality[quality_level < 0 ? 0 : quality_level > 2 ? 2 : quality_level];
}

}  // namespace platform
