// Fuzz target: the Photo CD reader on arbitrary files. The first byte picks
// the pixel format, the target (screen or icon rows) and whether the rest is
// the whole file or the tiled contents of a pack of full size with the
// signature in place, cut short by the second byte's count of chunks.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "store/load_with_kit.h"
#include "store/photo_cd.h"
#include "ui/video.h"

namespace {

volatile uint32_t g_sink = 0;
int g_rows = 0;
void Quiet(const char*, int, int) {}
void CountRow(int row, int, int count) {
    if (row < 0 || row > 255 || count != 319) __builtin_trap();
    ++g_rows;
}

const std::string& Path() {
    static const std::string p = "/tmp/zumir-fuzz-pcd-" + std::to_string(getpid()) + ".PCD";
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static const struct {
        uint16_t mode;
        uint8_t bytes;
    } kFormats[4] = {{272, 2}, {273, 2}, {274, 3}, {274, 4}};
    const uint8_t selector = data[0];
    ui::UseVideoMode(kFormats[selector & 3].mode, kFormats[selector & 3].bytes);
    store::SetErrorWindowHook(Quiet);
    store::SetIconRowWriter(CountRow);
    std::vector<uint8_t> file;
    if ((selector & 8) != 0 && size > 2) {
        file.assign(store::kPcdMinimumBytes - (data[1] % 129u) * store::kPcdChunkBytes / 2, 0);
        for (std::size_t i = 0; i < file.size(); ++i) file[i] = data[2 + i % (size - 2)];
        const char sig[] = "PCD_IPI";
        for (int i = 0; i < 7; ++i) file[store::kPcdSignatureOffset + static_cast<std::size_t>(i)] =
            static_cast<uint8_t>(sig[i]);
    } else {
        file.assign(data + 2, data + size);
    }
    FILE* f = std::fopen(Path().c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    g_rows = 0;
    const int target = (selector & 4) != 0 ? 3 : store::kScreenTarget;
    const int x = (selector & 16) != 0 ? 321 : 0;
    const int r = store::ReadPhotoCd(Path().c_str(), target, x);
    if (r == 1 && target != store::kScreenTarget && g_rows != 256) __builtin_trap();
    g_sink = g_sink + static_cast<uint32_t>(r) + ui::GetPixel(100, 300);
    return 0;
}
