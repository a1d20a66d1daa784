// The picture tools' shared help pop-up and menu-bar buttons.
#include "tools/tool_keys.h"

#include <algorithm>

#include "core/main_screen.h"
#include "rx/receive_control.h"
#include "ui/popup.h"
#include "ui/widgets.h"

namespace tools {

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

void DrawMenuBarButton(int i, bool pressed) {
    ui::ButtonRecord b = core::MenuButton(i);
    b.style            = pressed ? 0x82 : 0x84;
    b.scheme           = pressed ? 1 : 0;
    ui::DrawButton(b);
}

}  // namespace tools
