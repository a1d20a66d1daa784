// The picture tools' shared help pop-up, menu-bar buttons and panel.
#include "tools/tool_keys.h"

#include <algorithm>

#include "core/main_screen.h"
#include "rx/receive_control.h"
#include "ui/popup.h"
#include "ui/video.h"
#include "ui/widgets.h"

namespace tools {

// Finds the longest line first, then pads each to that width and ends it with a zero byte. The
// block therefore contains zeros, and its reader must be told the number of lines.
std::string LineBlock(std::initializer_list<const char*> lines) {
    std::size_t width = 0;
    for (const char* l : lines) width = std::max(width, std::string(l).size());
    std::string block;
    for (const char* l : lines) {
        std::string line(l);
        line.resize(width, ' ');
        block += line;
        block.push_back('\0');
    }
    return block;
}

void ShowHelp(const char* lines, int x, int y, int n) {
    ui::OpenPopup(lines, x, y, n);
    rx::WaitWholeKey();
    ui::ClosePopup();
}

uint16_t OpenToolPanel(int button, int left, int right, int bottom) {
    DrawMenuBarButton(button, true);
    // The screen must be saved before the fill, or closing would bring back the grey panel. The
    // caller keeps the handle for RestoreArea.
    const uint16_t area = ui::SaveArea(left, 56, right, bottom);
    ui::FillRect(left, 56, right, bottom - 1, 128, 128, 128);
    ui::FrameRecord frame;
    frame.x      = static_cast<int16_t>(left + 2);
    frame.y      = 56;
    frame.width  = static_cast<int16_t>(right - left - 4);
    frame.height = static_cast<int16_t>(bottom - 57);
    frame.style  = ui::kFrameSunken;
    frame.bevel  = 2;
    ui::DrawFrame(frame);
    return area;
}

void DrawMenuBarButton(int i, bool pressed) {
    // b is a copy, so the style and scheme set here change this one drawing and not the menu's
    // record.
    ui::ButtonRecord b = core::MenuButton(i);
    b.style            = pressed ? 0x82 : 0x84;
    b.scheme           = pressed ? 1 : 0;
    ui::DrawButton(b);
}

}  // namespace tools
