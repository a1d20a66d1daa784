// Fuzz target: picture-text blocks and interface text on arbitrary bytes.
// The first byte picks the pixel format and the interface font and scheme;
// the rest is an OverlayText block, then the same bytes as interface text
// and as picture-text cells at the cursor wherever it ends up.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ui/text.h"
#include "ui/video.h"

namespace {
volatile uint32_t g_sink = 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const struct {
        uint16_t mode;
        uint8_t bytes;
    } kFormats[4] = {{272, 2}, {273, 2}, {274, 3}, {274, 4}};
    const uint8_t selector = data[0];
    ui::UseVideoMode(kFormats[selector & 3].mode, kFormats[selector & 3].bytes);
    ui::ResetTextState();
    std::vector<uint8_t> block(data + 1, data + size);
    if (block.size() > 0xFFFF) block.resize(0xFFFF);
    const int lines = ui::DrawOverlayText(block.data(), static_cast<uint16_t>(block.size()));

    std::vector<char> text(block.begin(), block.end());
    text.push_back('\0');
    ui::TextCursor = ui::TextPoint{static_cast<uint16_t>(selector * 3), static_cast<uint16_t>(selector)};
    ui::DrawText(text.data(), (selector >> 2) & 3, (selector >> 4) & 7);
    for (size_t i = 0; i + 7 <= block.size() && i < 70; i += 7) {
        ui::DrawOverlayCell(block[i], block[i + 1], block[i + 2], block[i + 3], block[i + 4],
                            block[i + 5], block[i + 6]);
        ui::DrawOverlayGlyph(block[i], (block[i + 1] & 1) * 2, block[i + 2] & 3);
    }
    g_sink = g_sink + static_cast<uint32_t>(lines) + ui::GetPixel(10, 200) + ui::TextCursor.x;
    return 0;
}
