// The frame grabber card behind its three port operations: control write and
// status read at 304h, data reads at 300h. Behind them a virtual raster paced
// like the card (one status read is about 1 us of card time), a frame store
// of 360 samples x 288 lines in the card's byte order, and a new frame latched
// at each acquire, from a V4L2 camera, the test pattern, or nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

inline constexpr int kGrabberSamples = 360;
inline constexpr int kGrabberLines   = 288;
inline constexpr int kGrabberLineBytes = 2 * kGrabberSamples;

enum class CameraSource : uint8_t { None = 0, Test = 1, Device = 2 };

// Opens the source named by --camera ("" none, "test", or a device path);
// a camera that cannot be had is reported once on standard error and the
// card then sees no signal. Safe to call when already open.
void CameraOpen(const std::string& source);
void CameraClose();   // releases the device (its light goes off)
CameraSource CameraSourceInUse();

// The port operations.
void GrabberWriteControl(uint8_t value);
uint8_t GrabberReadStatus();
void GrabberReadData(uint8_t* bytes, std::size_t n);

// Frames latched since the program started (the test pattern numbers its
// frames with this count, in its bottom rows).
uint32_t CameraFramesLatched();

// One line of the test pattern of frame `frame`, 720 bytes in card order.
void CameraTestLine(uint32_t frame, int line, uint8_t* bytes);
// The test pattern's colour bars: bar i (0-7) spans samples 20 + 40 i to
// 59 + 40 i (the last to 338) of lines 0-95, each sample pair holding these bytes.
struct CameraBar {
    uint8_t y, c_red, c_blue;
};
CameraBar CameraTestBar(int i);

// A camera frame (YUYV, width x height, width even) cropped to 4:3 about its
// centre and scaled to the frame store (kGrabberLines lines of
// kGrabberLineBytes): luminance bytes, and colour bytes c such that
// y + 127 - c gives each pixel pair's red and blue back.
void YuyvToCardFrame(const uint8_t* yuyv, uint32_t width, uint32_t height, uint8_t* store);

// Tests: forget the open source and the counters.
void ResetCamera();

}  // namespace platform
