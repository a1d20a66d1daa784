// The received-picture stack behind the "RX-STACK" icon (cell 13): the last
// twenty received pictures of more than 200 rows, one PictureBlock each in
// extended memory, filled row by row by the display pump, shown one at a time
// as an icon with its number, browsed with + - PgUp PgDn.
#pragma once

#include <array>
#include <cstdint>

#include "store/image_store.h"  // kNoBlock, PictureBlock

namespace store {

inline constexpr uint8_t kStackNotAvailable = 255;
inline constexpr int kStackHandles = 100;
inline constexpr int kStackMaxPictures = 20;

constexpr std::array<uint16_t, kStackHandles> NoBlocks() {
    std::array<uint16_t, kStackHandles> h{};
    for (uint16_t& x : h) x = kNoBlock;
    return h;
}

// Until set up, every field holds 0xFF bytes: the stack is not available.
struct ReceivedPictureStack {
    uint8_t count = kStackNotAvailable;
    uint8_t current = 0xFF;
    uint16_t last_row = 0xFFFF;
    std::array<uint16_t, kStackHandles> handles = NoBlocks();
};

struct StackState {
    ReceivedPictureStack stack{};
    bool set_up = false;
    bool icon_shown = true;      // the stack-icon flag: cell 13 may be drawn
    uint32_t kept = 0;           // pictures kept since start (key-script waits)
    uint16_t pinned = kNoBlock;  // a block a browser or a copy is reading
};
extern StackState g_stack;
void ResetStackState();          // not set up, not available; releases nothing
uint32_t PicturesKept();         // received pictures the stack has kept since start

// IconRowTable: entry r is k when picture row r supplies icon row k - 1, else 0.
// The rows are 1, then 6k + k / 3 for k = 1..40.
constexpr std::array<uint8_t, 256> MakeIconRowTable() {
    std::array<uint8_t, 256> t{};
    t[1] = 1;
    for (int k = 1; k <= 40; ++k) t[static_cast<std::size_t>(6 * k + k / 3)] = static_cast<uint8_t>(k + 1);
    return t;
}
inline constexpr std::array<uint8_t, 256> kIconRowTable = MakeIconRowTable();
// Picture column of icon column j (0..50) for bytes per pixel p.
int IconSourceColumn(int j, int p);

// Sets the stack up when it is not yet (first PictureBlock, >= 1000 KB free).
void SetUpStack();
// A LineRing record of 320 pixels in screen format with its row, or the
// picture-start marker 0xFFFF.
void StoreReceivedRow(const uint8_t* record, uint16_t row);
void ClearPictureBlock(uint16_t block);
void DrawStackIcon(uint16_t block);
void SuspendStackIcon();
void ResumeStackIcon();
// "+", "-", PgUp, PgDn on cell 13 (the caller checks the selection): 43 "+",
// 45 "-", 73 PgUp, 81 PgDn. Returns true when the key was one of them.
bool BrowseStack(int key);
// While a block is pinned (saved, half-size copied), a picture ending with
// a full stack is not kept rather than recycle it.
void PinStackBlock(uint16_t block);
void UnpinStackBlock();
// Releases every handle (program exit).
void ReleaseStack();

}  // namespace store
