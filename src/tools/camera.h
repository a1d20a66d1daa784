// Ctrl-F8: live grey video from the frame grabber in the TX-window, frozen in
// colour by a key; the card's driver (capture and line reads) over the
// platform's port operations.
#pragma once

#include <array>
#include <cstdint>

namespace tools {

inline constexpr int kGrabberRowBytes = 640;

// Driver state kept between calls, set by the capture.
struct GrabberState {
    uint8_t field     = 1;
    uint8_t format    = 1;
    uint8_t idle      = 0x14;
    uint8_t acquiring = 0x0C;
};
extern GrabberState g_grabber;
void ResetGrabber();

// True when a frame was acquired; false when the status budget ran out.
bool GrabberCapture(int field, int format, int extra_lines, int lines);
void GrabberReadFirstLine(int skip, int count, uint8_t* buffer);
void GrabberReadNextLine(int skip, int count, uint8_t* buffer);

// One row buffer (after its last column is filled) into the RowBuffer: grey
// from the luminance bytes, or the frozen frame's colour.
void LiveRowToPixels(const uint8_t* buffer);
void FrozenRowToPixels(const uint8_t* buffer);
// Captures a frame and draws its 256 rows into the TX-window, pumping after
// each row.
void ShowGrabberFrame(bool colour);

// The camera function behind Ctrl-F8.
void Camera();

}  // namespace tools
