// What the picture tools share: their help pop-ups, the pressed and
// released menu-bar buttons and the panel under them.
#pragma once

#include <initializer_list>
#include <string>

namespace tools {

inline constexpr int kEscape   = 27;
inline constexpr int kReturn   = 13;
inline constexpr int kCtrlRet  = 10;
inline constexpr int kTab      = 9;
inline constexpr int kBackspc  = 8;
inline constexpr int kShiftTab = 15;  // extended codes
inline constexpr int kUp       = 72;
inline constexpr int kDown     = 80;
inline constexpr int kLeft     = 75;
inline constexpr int kRight    = 77;
inline constexpr int kHome     = 71;
inline constexpr int kEnd      = 79;
inline constexpr int kPgUp     = 73;
inline constexpr int kPgDn     = 81;
inline constexpr int kDel      = 83;
inline constexpr int kF8       = 66;
inline constexpr int kF10      = 68;
inline constexpr int kAltC     = 46;
inline constexpr int kAltN     = 49;
inline constexpr int kAltP     = 25;

// A pop-up line block from its lines, each padded with blanks to the longest.
std::string LineBlock(std::initializer_list<const char*> lines);

// A help pop-up of n lines at (x, y): open, wait for one whole key, close.
void ShowHelp(const char* lines, int x, int y, int n);

// Menu-bar button i (3 Fill, 4 Paint, 5 Words) pressed or released.
void DrawMenuBarButton(int i, bool pressed);

// A tool's panel from row 56 under its menu-bar button: the button pressed,
// the screen under (left, 56)-(right, bottom) kept (the returned area), grey
// inside and a sunken frame 2 px in from the sides, down to bottom - 1.
uint16_t OpenToolPanel(int button, int left, int right, int bottom);

}  // namespace tools
