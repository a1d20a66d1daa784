// Fuzz target: icon files ICON_nn.IMG on arbitrary bytes, through every
// reader of them: the strip's icon, the full-size copy into a window, and the
// row reader behind saving a cell (into a BMP file). The first byte picks the
// pixel format and whether the rest is the whole file or the tiled contents
// of a file with the right header, cut by the second byte.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/dosfs.h"
#include "platform/home_path.h"
#include "store/icon_actions.h"
#include "store/icon_strip.h"
#include "store/load_with_kit.h"
#include "store/writers.h"
#include "ui/video.h"

namespace {

volatile uint32_t g_sink = 0;
void Quiet(const char*, int, int) {}

const std::string& Dir() {
    static const std::string d = [] {
        std::string p = "/tmp/zumir-fuzz-icon-" + std::to_string(getpid());
        mkdir(p.c_str(), 0755);
        return p;
    }();
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static const struct {
        uint16_t mode;
        uint8_t bytes;
    } kFormats[4] = {{272, 2}, {273, 2}, {274, 3}, {274, 4}};
    const uint8_t selector = data[0];
    const auto& f = kFormats[selector & 3];
    ui::UseVideoMode(f.mode, f.bytes);
    platform::SetHomeDirectory(Dir().c_str());
    store::SetErrorWindowHook(Quiet);
    std::vector<uint8_t> file;
    if ((selector & 4) != 0 && size > 2) {
        const uint32_t whole = store::IconFileBytes(f.bytes);
        file.assign(whole - (data[1] % 3u) * (whole / 3), 0);
        for (std::size_t i = 4; i < file.size(); ++i) file[i] = data[2 + i % (size - 2)];
        file[0] = static_cast<uint8_t>(f.mode), file[1] = static_cast<uint8_t>(f.mode >> 8);
        file[2] = f.bytes, file[3] = 0;
    } else {
        file.assign(data + 2, data + size);
    }
    const std::string path = Dir() + "/ICON_00.IMG";
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return 0;
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);

    store::ResetIconStripState();
    const bool drawn = store::DrawCellIcon(0);
    store::IconToWindow(false, (selector & 8) != 0 ? 321 : 0);
    // The cell's picture through the row reader into a BMP file.
    int handle = -1;
    if (platform::DosOpen(path.c_str(), platform::DosOpenMode::Read, &handle) == platform::kDosOk) {
        store::g_icon_io = store::IconIoState{};
        store::g_icon_io.picture_offset = 4 + 2091u * f.bytes;
        store::SetIconRowReader(store::IconRowReader);
        const int r = store::WriteBmpPicture((Dir() + "/OUT.BMP").c_str(), handle, 1);
        store::SetIconRowReader(nullptr);
        platform::DosClose(handle);
        if (r == 1 && file.size() < store::g_icon_io.picture_offset + 256u * 319u * f.bytes) __builtin_trap();
        g_sink = g_sink + static_cast<uint32_t>(r);
    }
    g_sink = g_sink + static_cast<uint32_t>(drawn) + ui::GetPixel(100, 300);
    return 0;
}
