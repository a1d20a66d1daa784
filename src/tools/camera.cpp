// The camera: the card's driver as a port protocol, the live and frozen row
// conversions, and the Ctrl-F8 function with its button and caption.
#include "tools/camera.h"

#include <algorithm>

#include "core/exit.h"
#include "core/main_screen.h"
#include "platform/camera.h"
#include "platform/keyboard.h"
#include "platform/options.h"
#include "rx/receive_control.h"
#include "tools/tool_keys.h"
#include "ui/text.h"
#include "ui/video.h"
#include "ui/widgets.h"

namespace tools {

// Drives the frame grabber and shows its picture in the left window, grey while live and in colour
// once frozen. GrabberCapture waits on the card's status bits to acquire a frame and stores the
// control values in g_grabber; the line reads use those values, so a capture has to come first.
// Lines arrive strictly in sequence, the first through GrabberReadFirstLine and the rest through
// GrabberReadNextLine. ShowGrabberFrame runs one capture and its 256 rows, and Camera repeats that
// until a key arrives.
GrabberState g_grabber;
void ResetGrabber() {
    g_grabber = GrabberState{};
}

namespace {

constexpr uint32_t kStatusBudget = 65535;

// Shared budget of the capture's status waits.
struct Budget {
    uint32_t left = kStatusBudget;
    // Reads the status until pred holds; false when the budget runs out.
    template <typename Pred>
    bool Until(Pred pred) {
        while (left > 0) {
            --left;
            if (pred(platform::GrabberReadStatus())) return true;
        }
        return false;
    }
};

// Reads a whole line whatever part is wanted: skipped, kept and remaining samples add up to
// kGrabberSamples, so the next call starts on a new line. A sample is 2 bytes, and count is held
// to 320 so that a buffer of kGrabberRowBytes cannot overflow.
void ReadLine(int skip, int count, uint8_t* buffer) {
    skip  = std::clamp(skip, 0, platform::kGrabberSamples);
    count = std::clamp(count, 0, std::min(platform::kGrabberSamples - skip, kGrabberRowBytes / 2));
    uint8_t discard[platform::kGrabberLineBytes];
    platform::GrabberReadData(discard, std::size_t(2 * skip));
    platform::GrabberReadData(buffer, std::size_t(2 * count));
    platform::GrabberReadData(discard, std::size_t(2 * (platform::kGrabberSamples - skip - count)));
    platform::GrabberWriteControl(g_grabber.idle);
}

}  // namespace

bool GrabberCapture(int field, int format, int extra_lines, int lines) {
    GrabberState& g = g_grabber;
    g.field         = static_cast<uint8_t>(field & 1);
    g.format        = static_cast<uint8_t>(format);
    // Format 1 gives idle 0x14 and acquiring 0x0C, the same values GrabberState starts with;
    // format 2 gives 0x16 and 0x0E.
    g.idle          = static_cast<uint8_t>(0x10 | (format == 1 || format == 2 ? 0x04 : 0) |
                                  (format == 2 ? 0x02 : 0));
    g.acquiring = static_cast<uint8_t>((g.idle & ~0x10) | 0x08);
    // The card's port timing once needed interrupts off here; the receive
    // lock is not taken, so reception runs on during live view.
    platform::GrabberWriteControl(g.idle);
    Budget b;
    const uint8_t want = g.field;
    auto sync          = [](uint8_t s) { return (s & 2) != 0; };
    // Waits for the other field first and then for the wanted one, so the capture starts at a
    // field's beginning and not somewhere in its middle.
    bool ok = b.Until([&](uint8_t s) { return (s & 1) != want; }) &&
              b.Until([&](uint8_t s) { return (s & 1) == want; });
    // Counts 22 + extra_lines rising edges of the sync bit, passing over those lines before
    // acquisition starts.
    for (int n = 0; ok && n < 22 + extra_lines; ++n) {
        ok = b.Until([&](uint8_t s) { return !sync(s); }) && b.Until(sync);
    }
    ok = ok && b.Until([&](uint8_t s) { return !sync(s); });
    if (ok) {
        platform::GrabberWriteControl(g.acquiring);
        // With acquisition on, counts lines + 1 full sync pulses, 257 for a 256-line frame.
        for (int n = 0; ok && n < lines + 1; ++n) {
            ok = b.Until(sync) && b.Until([&](uint8_t s) { return !sync(s); });
        }
    }
    // Reached on failure too, so the control port is left at the idle value whatever the waits
    // returned.
    platform::GrabberWriteControl(g.idle);
    return ok;
}

// Sets bit 0 of the control value for the first line only; ReadLine writes the plain idle value
// back when the line is done.
void GrabberReadFirstLine(int skip, int count, uint8_t* buffer) {
    platform::GrabberWriteControl(static_cast<uint8_t>(g_grabber.idle | 0x01));
    ReadLine(skip, count, buffer);
}

void GrabberReadNextLine(int skip, int count, uint8_t* buffer) {
    ReadLine(skip, count, buffer);
}

namespace {

int AppendPacked(int at, uint8_t r, uint8_t g, uint8_t b) {
    return ui::AppendRowColour(at, r, g, b);
}

uint8_t ClampLevel(int v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

}  // namespace

// Takes the even bytes as grey levels and ignores the colour bytes between them, giving 320 pixels
// from 640 bytes.
void LiveRowToPixels(const uint8_t* buffer) {
    int at = 0;
    for (int i = 0; i < kGrabberRowBytes; i += 2) at = AppendPacked(at, buffer[i], buffer[i], buffer[i]);
}

// Each 4 bytes hold two pixels: a brightness byte for each, at 0 and 2, and two colour bytes they
// share, at 1 and 3. The colour bytes count inverted for red and blue, and their mean sets green.
// With y = 200, c1 = 50 and c3 = 128, red is 200 + 205 - 128 = 277, clamped to 255, green is 200 +
// 89 - 128 = 161, and blue is 200 + 127 - 128 = 199.
void FrozenRowToPixels(const uint8_t* buffer) {
    int at = 0;
    for (int i = 0; i < kGrabberRowBytes; i += 4) {
        const int c1 = buffer[i + 1];
        const int c3 = buffer[i + 3];
        const int m  = (c1 + c3) / 2;
        for (const int y : {int(buffer[i]), int(buffer[i + 2])}) {
            at = AppendPacked(at, ClampLevel(y + (255 - c1) - 128), ClampLevel(y + m - 128),
                              ClampLevel(y + (255 - c3) - 128));
        }
    }
}

void ShowGrabberFrame(bool colour) {
    uint8_t buffer[kGrabberRowBytes] = {};
    for (int r = 0; r < 256; ++r) {
        if (r == 0) {
            GrabberCapture(1, 1, 0, 256);
            GrabberReadFirstLine(20, 319, buffer);
        } else {
            GrabberReadNextLine(20, 319, buffer);
        }
        // The read fills 638 bytes; the 320th pixel's pair repeats the 319th
        // pair's bytes, so no byte from an older line colours the last column.
        buffer[638] = buffer[634];
        // Byte 639 is the second colour byte of the last group of four, and 635 has the same role
        // in the group before. The 319th pixel, which is drawn, shares that last group and so
        // needs it for its colour.
        buffer[639] = buffer[635];
        if (colour)
            FrozenRowToPixels(buffer);
        else
            LiveRowToPixels(buffer);
        ui::WriteRow(182 + r, 0, 319);
        rx::DisplayPump();
    }
}

void Camera() {
    ui::ButtonRecord button = core::FunctionKeyButton(7);
    button.style            = 2;
    button.scheme           = 1;
    button.labelDx          = 7;
    button.labelDy          = 3;
    button.label            = "Freez";
    ui::DrawButton(button);
    ui::TextCursor = ui::TextPoint{140, 160};
    ui::DrawText("CAMERA      ", ui::kLabelFont, 0);
    platform::CameraOpen(platform::g_options.camera);
    // At least one grey frame is drawn even if a key is already waiting, and keys are looked at
    // only between frames.
    do {
        ShowGrabberFrame(false);
    } while (!platform::KeyAvailable());
    // Takes the key that stopped the live picture out of the queue, so it is not acted on again
    // afterwards.
    rx::WaitWholeKey();
    if (platform::BreakFlag.load() != 0) {
        platform::CameraClose();
        core::ExitProgram();
    }
    // The frozen picture is a new capture made after the key, not the last grey frame recoloured.
    ShowGrabberFrame(true);
    platform::CameraClose();
    button.style   = 4;
    button.scheme  = 0;
    button.labelDx = 8;
    button.label   = "Zoom+";
    ui::DrawButton(button);
}

}  // namespace tools
