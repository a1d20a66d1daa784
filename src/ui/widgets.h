// The bevelled kit: buttons with labels, grey frames, outline rectangles,
// the ten status lamps with their state bytes, and the receive-line marker
// on the divider between the two picture windows.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace ui {

// Kit palette.
inline constexpr uint8_t kLightBevel[3] = {120, 120, 180};
inline constexpr uint8_t kDarkBevel[3] = {40, 40, 80};
inline constexpr uint8_t kButtonFace[3] = {80, 80, 140};
inline constexpr uint8_t kWindowGrey = 128;

// Bevel kinds (style & 0x7F); bit 7 underlines the label's first character.
inline constexpr uint8_t kBevelRaisedFilled = 1;
inline constexpr uint8_t kBevelSunken = 2;
inline constexpr uint8_t kBevelSunkenToo = 3;
inline constexpr uint8_t kBevelRaised = 4;
inline constexpr uint8_t kUnderlineFirst = 0x80;

struct ButtonRecord {
    int16_t x = 0;
    int16_t y = 0;
    int16_t width = 0;
    int16_t height = 0;
    uint8_t style = 0;
    uint8_t bevel = 0;
    int16_t scheme = 0;
    uint8_t labelDx = 0;
    uint8_t labelDy = 0;
    const char* label = "";
};

// Frame styles: 1 raised, 3 sunken (selection mark), 5 faint, other black.
inline constexpr uint8_t kFrameRaised = 1;
inline constexpr uint8_t kFrameSunken = 3;
inline constexpr uint8_t kFrameFaint = 5;

struct FrameRecord {
    int16_t x = 0;
    int16_t y = 0;
    int16_t width = 0;
    int16_t height = 0;
    uint8_t style = 0;
    uint8_t bevel = 0;
};

struct LampPosition {
    int16_t x = 0;
    int16_t y = 0;
    int16_t unused = 0;
};

inline constexpr int kLampCount = 10;
inline constexpr std::array<LampPosition, kLampCount> LampTable{{
    {470, 39, 0}, {540, 39, 0}, {610, 39, 0}, {171, 464, 0}, {234, 464, 0},
    {297, 464, 0}, {45, 464, 0}, {108, 464, 0}, {486, 464, 0}, {547, 464, 0},
}};

// Lamp state bytes: 0 dim, 1 bright green, 2 orange, 3 red. Shared with the
// receive side, hence atomic; reset with ResetLampStates().
extern std::array<std::atomic<uint8_t>, kLampCount> LampState;
void ResetLampStates();

struct LineMarkerState {
    uint16_t base_row = 182;   // top of the picture windows
    uint16_t last_line = 255;  // line last marked
};
extern LineMarkerState g_line_marker;
void ResetLineMarker();        // also what drawing the main screen does

void DrawButton(const ButtonRecord& button);
void DrawFrame(const FrameRecord& frame);
void DrawOutlineRect(int x1, int y1, int x2, int y2, uint8_t red, uint8_t green, uint8_t blue);
void DrawLamp(int n, uint8_t red, uint8_t green, uint8_t blue);
void ClearLamp(int n, uint8_t red, uint8_t green, uint8_t blue);
void MoveLineMarker(uint16_t line);

}  // namespace ui
