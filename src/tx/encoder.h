// The transmit encoder: the header strip, the VIS header and the line
// structures of every ModeType, walking the TX-window's pixels into timed
// elements for the tone generator, with the per-line key check and the
// progress marker. Takes the current mode and window; hands on elements.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/config.h"

namespace tx {

inline constexpr int kWindowTop = 182;
inline constexpr int kStoppedRow = 260;

// A picture at a PD mode's full size: width x height pixels, R, G, B bytes.
struct PdPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

struct EncoderState {
    core::ModeRecord mode{};
    int mode_number = 0;
    int r = 0;                 // window row being sent, kStoppedRow after a stop
    int x = 0;                 // position counter
    int xstep = 1;
    int lstep = 1;
    int bumpx = 0;
    bool repeat = false;
    bool stopped = false;
    bool keys = true;          // PollTransmitKey reads the keyboard
    bool allow_ptt = true;     // false: PTT stays off whatever the option (no sound output)
    bool ptt_keyed = false;
    bool (*radio_audible)() = nullptr;  // false once the sound output is lost: PTT drops
    uint64_t max_units = 0;    // nonzero: stop when the elements reach this much time
    uint64_t units_sent = 0;   // sum of the durations requested
    std::array<uint8_t, 320> red{}, green{}, blue{}, luma{};
    std::array<uint8_t, 320> prev_red{}, prev_green{}, prev_blue{};
    int marker_prev_row = -1;  // row that carried the marker last, -1 none yet
    // Called at each line's key check with the row being sent (tools show progress).
    void (*progress)(int row) = nullptr;
    // A PD mode 0..6 with its picture: Transmit sends that instead of the
    // TX-window in the current mode (no header strip, no marker).
    int pd = -1;
    const PdPicture* pd_picture = nullptr;
    // Tests: takes each element instead of the tone generator.
    void (*element_hook)(uint16_t tone, uint32_t dur) = nullptr;
};
extern EncoderState g_enc;
void ResetEncoder();

// The whole transmission of Part "Transmit": header strip, output set-up,
// tones, picture loop (with repeat), output off. Returns false when stopped.
bool Transmit();
// The header strip alone (drawn into the TX-window before any tone).
void DrawHeaderStrip(const core::ModeRecord& m, int mode_number);
// The sent picture loop for an already set-up pipeline (one pass, no repeat).
void SendPicture();
int PollTransmitKey();
// The pieces the PD line structure is built from.
void SendElement(uint16_t tone, uint32_t dur);
void SendVisHeader(uint8_t vis);
void StopTransmission();
bool TransmissionOverBudget();
// The PD line pairs of g_enc.pd over g_enc.pd_picture (tx/pd_encoder.cpp).
void SendPd();
// The TX-window (columns 0..318, rows 182..437) stretched to PD mode pd's
// picture size, bilinear.
void WindowToPdPicture(int pd, PdPicture* out);
// Transmit() in the station's current mode: a PD mode sends the TX-window,
// its header strip drawn first, stretched to the mode's size.
bool TransmitCurrentMode();

// The b/w and Robot luminance of a pixel.
constexpr uint8_t Luminance(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint8_t>((3 * r + 6 * g + b) / 10);
}
// Colour-difference level for k = 14 (R-Y) or 18 (B-Y).
uint8_t ChromaValue(int c, int y, int k);
bool IsRobotMode(const core::ModeRecord& m, int mode_number);

}  // namespace tx
