// The "Words" text overlay editor: a grid of 16 x 8 cells kept for the whole
// run (8 x 4 of it in the DX editor), edit and colour modes, the eight colour
// sets of mode_def.cfg, and the picture-text block written over the TX-window.
#pragma once

#include <array>
#include <cstdint>

namespace tools {

inline constexpr int kGridColumns = 16;
inline constexpr int kGridRows    = 8;
inline constexpr int kOverlayBlockBytes = 214;

struct WordsGeometry {
    int columns, rows;
    int width, height;          // the window
    int box_width, box_height;  // the text box
    int panel_x;                // P
    char size_letter;           // "S" normal, "B" double
    uint16_t block_length;
};
inline constexpr WordsGeometry kNormalWords{16, 8, 185, 90, 118, 83, 361, 'S', 214};
inline constexpr WordsGeometry kDxWords{8, 4, 132, 90, 65, 45, 308, 'B', 107};

struct GridCursor {
    int col = 0;
    int row = 0;
    friend bool operator==(const GridCursor&, const GridCursor&) = default;
};

struct WordsState {
    std::array<uint8_t, kGridColumns * kGridRows> grid{};
    bool dx          = false;
    bool colour_mode = false;
    GridCursor cursor{};
    char fg[4]    = "990";
    char bg[4]    = "009";
    int set       = 0;  // colour set in use, 0-7
    int sel_row   = 0;  // colour mode: 0 foreground, 1 background
    int component = 0;  // 0 red, 1 green, 2 blue
    uint16_t area = 0xFFFF;
};
extern WordsState g_words;
void ResetWords();          // g_words = WordsState{} with every cell a space
void ClearPictureText();    // every cell of the grid a space (the start of a run)

// The cursor after a key in edit mode: extended codes (Left, Right, Up, Down,
// Home, End, Page-Up, Page-Down) or, with extended false, a typed character's
// advance (any code) and Backspace (8) going back.
GridCursor CursorAfter(const WordsGeometry& g, GridCursor c, int code, bool extended);
// A cell character the editor takes: 32-126 except "#".
bool IsTextCharacter(int code);
// One step of a colour character (colour mode's Page-Up and Page-Down).
void StepColour(bool foreground, char* triple, int component, bool up);
// The OverlayText block for the grid in the editor's size: every byte of the
// buffer (kOverlayBlockBytes) set; returns the length to draw.
uint16_t BuildOverlayBlock(const WordsGeometry& g, const uint8_t* grid, const char* fg,
                           const char* bg, uint8_t* buffer);

// The editor, opened with the key that chose it (Alt-W's code 17 the DX editor).
void Words(int key);

}  // namespace tools
