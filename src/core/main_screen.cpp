// Drawing of the main screen (whole, or everything around the picture rows)
// and the scope lamp with its three-state cycle. Takes the live settings and
// lamp states; hands the free-run and VIS switches to the function keys.
#include "core/main_screen.h"

#include "controls/function_keys.h"
#include "core/config.h"
#include "core/links.h"
#include "core/pd_modes.h"
#include "core/state.h"
#include "platform/rx_lock.h"
#include "ui/text.h"
#include "ui/video.h"

namespace core {

const char* const kFunctionKeyNames[10] = {
    "/osc/", "Confg", "F-Run", " VIS ", "FSave", "TX<RX", "TX>RX", "Zoom+", "Scope", "Help ",
};

namespace {

constexpr const char* kMenuLabels[9] = {
    "Mode ", "Load ", "Save ", "Fill ", "Paint", "Words", "Tx   ", "Hld  ", "RX   ",
};
constexpr const char* kKeyLabels[10] = {
    "F1 ", "F2 ", "F3 ", "F4 ", "F5 ", "F6 ", "F7 ", "F8 ", "F9 ", "F10",
};
constexpr const char* kTitleLabels[3] = {"Mode", "TAMBEX SSTV CONVERTER", "Version:  ZUM - 2.21"};

ui::ButtonRecord Button(int x, int y, int w, int h, uint8_t style, uint8_t bevel, int scheme,
                        int dx, int dy, const char* label) {
    ui::ButtonRecord b;
    b.x       = static_cast<int16_t>(x);
    b.y       = static_cast<int16_t>(y);
    b.width   = static_cast<int16_t>(w);
    b.height  = static_cast<int16_t>(h);
    b.style   = style;
    b.bevel   = bevel;
    b.scheme  = static_cast<int16_t>(scheme);
    b.labelDx = static_cast<uint8_t>(dx);
    b.labelDy = static_cast<uint8_t>(dy);
    b.label   = label;
    return b;
}

void SetOptionBits(uint16_t set, uint16_t clear) {
    platform::InterruptsOff off;
    g_config.live.OptionFlags = static_cast<uint16_t>((g_config.live.OptionFlags & ~clear) | set);
}

// Lamp n in the colour of a receive-side state byte.
void StateLamp(int n, uint8_t state) {
    static constexpr LampColour kStateColours[4] = {kLampDim, kLampBright, kLampOrange, kLampRed};
    SetLamp(n, state < 4 ? kStateColours[state] : LampColour{0, 0, 0});
}

void DrawWindowTitle(int x, const char* label, int field_x) {
    ui::DrawButton(Button(x, 151, 317, 30, 1, 2, 0, 40, 9, label));
    ui::DrawButton(Button(field_x, 157, 120, 19, 3, 1, 0, 0, 0, ""));
}

}  // namespace

void SetLamp(int n, LampColour c) {
    ui::DrawLamp(n, c.red, c.green, c.blue);
}

ui::ButtonRecord MenuButton(int i) {
    return Button(70 * i + 5, 31, 68, 22, 0x81, 2, 0, 12, 4, kMenuLabels[i]);
}

ui::ButtonRecord FunctionKeyButton(int k) {
    return Button(63 * k + 5, 441, 62, 35, 1, 2, 0, 8, 19, kKeyLabels[k]);
}

void PressFunctionKeyButton(int k, bool pressed) {
    ui::ButtonRecord b = FunctionKeyButton(k);
    b.style            = pressed ? 3 : 4;
    b.label            = "";
    ui::DrawButton(b);
}

void LabelReceiveButtons(bool receiving) {
    static constexpr const char* kReceiveNames[2] = {"H-res", "V-res"};
    for (int k = 0; k < 2; ++k) {
        ui::ButtonRecord b = FunctionKeyButton(k);
        b.style            = 4;
        b.labelDx          = 8;
        b.labelDy          = 3;
        b.label            = receiving ? kReceiveNames[k] : kFunctionKeyNames[k];
        ui::DrawButton(b);
    }
}

void DrawMainScreen(int partial) {
    const int xres = ui::g_video.XResolution;
    const int yres = ui::g_video.YResolution;
    // 1. Background; a partial draw keeps the picture rows.
    if (partial == 0) {
        ui::ClearScreen(128);
    } else {
        ui::FillRect(0, 0, 639, 181, 128, 128, 128);
        ui::FillRect(0, 438, 639, 479, 128, 128, 128);
    }
    // 2. Top panel outline.
    ui::DrawOutlineRect(2, 2, 637, 149, 0, 0, 0);
    ui::DrawHLine(0, 639, 149, 0, 0, 0);
    // 3. Title row.
    for (int i = 0; i < 3; ++i) {
        ui::DrawButton(Button(5 + 210 * i, 4, 208, 26, 1, 2, 0, 10, 6, kTitleLabels[i]));
    }
    // 4. Menu bar with the run-state lamps after their buttons.
    // A redraw during reception keeps its look: RX pressed and lit, hold off
    // (at start-up the station is always in hold).
    const bool receiving = g_program.run_state == RunState::Receive;
    for (int i = 0; i < 9; ++i) {
        ui::ButtonRecord b = MenuButton(i);
        ui::DrawButton(b);
        if (i == 8 && receiving) {
            b.style = 2;  // pressed: the sunken bevel over the face, the label kept
            b.label = "";
            ui::DrawButton(b);
        }
        if (i == 6) SetLamp(0, kTxLampOff);
        if (i == 7) SetLamp(1, receiving ? kHoldLampOff : kLampOrange);
        if (i == 8) SetLamp(2, receiving ? kLampBright : kLampDim);
    }
    // 5. Mode name field and the empty field of the version button.
    ui::DrawButton(Button(55, 8, 150, 18, 3, 1, 1, 6, 2, " M1 col Martin "));
    ui::DrawButton(Button(515, 8, 107, 18, 3, 1, 0, 0, 0, ""));
    // 6. Icon strip.
    if (g_links.draw_icon_strip != nullptr) g_links.draw_icon_strip();
    if (g_links.resume_stack_icon != nullptr) g_links.resume_stack_icon();
    // 7. Window title bars, the line marker's rows and the divider.
    DrawWindowTitle(1, "TX-window", 135);
    ui::ResetLineMarker();
    ui::DrawOutlineRect(319, 149, 320, 439, 64, 64, 64);
    DrawWindowTitle(322, "RX-window", 452);
    // 8. Bottom panel outline.
    ui::DrawHLine(0, xres - 1, 439, 0, 0, 0);
    ui::DrawOutlineRect(2, 439, xres - 3, yres - 3, 0, 0, 0);
    // 9. Function-key row.
    for (int k = 0; k < 10; ++k) {
        ui::DrawButton(FunctionKeyButton(k));
        ui::TextCursor = ui::TextPoint{static_cast<uint16_t>(63 * k + 13), 444};
        ui::DrawText(kFunctionKeyNames[k], ui::kLabelFont, 0);
        ui::DrawHLine(63 * k + 9, 63 * k + 62, 458, 40, 40, 80);
        if (partial == 0 && (k == 2 || k == 3 || k == 4 || k == 8)) {
            SetLamp(k == 8 ? 9 : k + 1, kLampDim);
        }
    }
    if (receiving) {
        LabelReceiveButtons(true);
        for (int n = 6; n <= 7; ++n)
            StateLamp(n, ui::LampState[static_cast<std::size_t>(n)].load());
    }
    // 10. The stored switches, only at the first draw.
    if (partial == 0) {
        if (CurrentModeRecord().ForceFreeRun == 0) {
            ui::LampState[3].store(0);
            SetOptionBits(0, opt::FreeRun);
        } else if ((g_config.live.OptionFlags & opt::FreeRun) != 0) {
            controls::handleFunctionKey(controls::kKeyF3);
        }
        if ((g_config.live.OptionFlags & opt::VisDetect) != 0) {
            controls::handleFunctionKey(controls::kKeyF4);
        } else {
            ui::LampState[4].store(0);
        }
    }
    // 11. Current mode name.
    ui::TextCursor = ui::TextPoint{61, 10};
    ui::DrawText(StationModeName(g_config.live.CurrentMode), ui::kLabelFont, 1);
    // 12. Switch lamps from their states.
    SetLamp(3, ui::LampState[3].load() != 0 ? kLampBright : kLampDim);
    SetLamp(4, ui::LampState[4].load() != 0 ? kLampBright : kLampDim);
    const bool fast_save = (g_config.live.OptionFlags & opt::FastSave) != 0;
    ui::LampState[5].store(fast_save ? 1 : 0);
    SetLamp(5, fast_save ? kLampBright : kLampDim);
    ShowScopeLamp(1);
    if (g_links.show_autosave_name_redraw != nullptr) g_links.show_autosave_name_redraw();
}

void ShowScopeLamp(int cycle) {
    if (cycle == 2) {
        platform::InterruptsOff off;
        uint16_t flags = g_config.live.OptionFlags;
        const bool a   = (flags & opt::ScopeA) != 0;
        const bool b   = (flags & opt::ScopeB) != 0;
        if (!a && !b) {
            flags = static_cast<uint16_t>(flags | opt::ScopeA);
        } else if (a && !b) {
            flags = static_cast<uint16_t>((flags & ~opt::ScopeA) | opt::ScopeB);
        } else {
            flags = static_cast<uint16_t>(flags & ~(opt::ScopeA | opt::ScopeB));
        }
        g_config.live.OptionFlags = flags;
    }
    const uint16_t flags = g_config.live.OptionFlags;
    if ((flags & opt::ScopeA) != 0) {
        SetLamp(9, kLampBright);
        ui::LampState[9].store(1);
    } else if ((flags & opt::ScopeB) != 0) {
        SetLamp(9, kLampOrange);
        ui::LampState[9].store(2);
    } else {
        SetLamp(9, kLampDim);
        ui::LampState[9].store(0);
    }
}

}  // namespace core
