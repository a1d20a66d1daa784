// The configuration dialog (F2 at hold): receive port and interrupt, the
// transmit outputs and PTT, grey-scale bar, directory display, fast and auto
// save, the save format; the fixed frame-grabber address, the video mode,
// free memory and two speed figures. Edits working values; Ctrl-Return makes
// them live, Ctrl-D restores the factory settings and stores them, Escape
// leaves everything as it was.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace controls {

inline constexpr int kDialogFields = 8;

struct DialogState {
    std::array<uint16_t, kDialogFields> value{};  // working values, always within their tables
    int field = 0;                                 // selected field 0..7
};

// Working values from the live settings, clamped to the tables.
DialogState DialogFromLive();
// Number of value texts of field f.
int DialogValueCount(int field);
// The value text of field f for value v (clamped), "COM_x" with the port digit
// of the Demodulator value; out holds at least 16 bytes.
void DialogValueText(int field, uint16_t value, uint16_t port, char* out, std::size_t size);

enum class DialogAction : uint8_t { None, Select, Change, Cancel, Apply, Defaults };
// One key (key the character code, scan the second byte after a 0).
DialogAction DialogKey(DialogState& state, int key, int scan);
// Ctrl-Return: the working values into the live settings (and the fast-save lamp).
void ApplyDialog(const DialogState& state);

// The VESA row: the mode number and its colour count ("274 16 mio.").
void VesaRowText(uint16_t vesa, char* out, std::size_t size);

// The speed row: t1 and t2 are the timer differences of the two
// measurements; a difference of 0 or less counts as 1 and each quotient is
// held to 0..999, so the text keeps its 13 characters.
void SpeedText(int16_t t1, int16_t t2, char* out, std::size_t size);
// Where the dialog reads timer channel 0 (tests force equal readings).
using Channel0Reader = uint16_t (*)();
void SetDialogChannel0Reader(Channel0Reader reader);

// The whole dialog, run by the hub for F2 when not receiving.
void RunConfigurationDialog();

}  // namespace controls
