// Fuzz target: arbitrary bytes as a picture file through LoadWithKit into the
// TX-window (the extension, from the first byte, picks how the name reads).
// Nothing may crash, hang or touch memory outside a buffer; every failure
// must end in one of the loader's messages.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/imaging.h"
#include "store/load_with_kit.h"
#include "ui/video.h"

namespace {

std::string g_path;
int g_errors = 0;
void CountError(const char*, int, int) { ++g_errors; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("OMP_NUM_THREADS", "1", 1);
    ui::UseVideoMode(274, 4);
    platform::InitImagingKit();
    store::SetErrorWindowHook(CountError);
    g_path = "/tmp/zumir-fuzz-" + std::to_string(getpid());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const kExtensions[] = {".BMP", ".TIF", ".GIF", ".PCX", ".JPG", ".TGA", ".CMP", ".PNG"};
    const char* ext = kExtensions[size > 0 ? data[0] % 8 : 0];
    const std::string path = g_path + ext;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    if (size > 1) std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
    const int before = g_errors;
    const int result = store::LoadWithKit(path.c_str(), store::kScreenTarget, 0);
    std::remove(path.c_str());
    // Exactly one of: a loaded picture, or one error window.
    if ((result == 1) == (g_errors != before)) std::abort();
    // Keep the drawn window observable so the work is not optimised away.
    static volatile uint32_t sink = 0;
    sink = sink + ui::GetPixel(160, 300);
    return 0;
}
