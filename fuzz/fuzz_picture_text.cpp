// Fuzz target: a .TXT picture-text file as the load browser draws it, on
// arbitrary bytes of any length (the reader takes the first 1000). The
// first byte picks the pixel format.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "ui/text.h"
#include "ui/video.h"

namespace {
volatile uint32_t g_sink = 0;
const std::string& Path() {
    static const std::string p = "/tmp/zumir-fuzz-txt-" + std::to_string(getpid()) + ".TXT";
    return p;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const struct {
        uint16_t mode;
        uint8_t bytes;
    } kFormats[4] = {{272, 2}, {273, 2}, {274, 3}, {274, 4}};
    ui::UseVideoMode(kFormats[data[0] & 3].mode, kFormats[data[0] & 3].bytes);
    ui::ResetTextState();
    FILE* f = std::fopen(Path().c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
    const int lines = ui::LoadOverlayTextFile(Path().c_str());
    if (lines != -1 && lines != 0 && lines != 4 && lines != 8) __builtin_trap();
    g_sink = g_sink + static_cast<uint32_t>(lines) + ui::GetPixel(10, 200);
    return 0;
}
