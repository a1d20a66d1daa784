// The frame grabber stand-in: the card's raster simulated from a virtual
// clock that each status read advances, the frame store, and the sources
// (libv4l2 camera converted from YUYV, the test pattern, no signal).
#include "platform/camera.h"

#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t kFieldNs    = 20'000'000;  // 50 fields a second
constexpr int64_t kLineNs     = 64'000;      // 312 lines a field
constexpr int64_t kSyncNs     = 5'000;       // line-sync indicator high
constexpr int64_t kReadNs     = 1'000;       // one status read
constexpr int64_t kAheadNs    = 2'000'000;   // sleep when the card's time runs this far ahead

struct V4l2Camera {
    int fd            = -1;
    uint32_t width    = 0;
    uint32_t height   = 0;
    std::vector<uint8_t> frame;  // YUYV
};

struct CameraState {
    CameraSource source = CameraSource::None;
    std::string name;
    bool reported       = false;  // the one message about a missing camera was given
    V4l2Camera v4l2;
    int64_t card_ns     = 0;  // the raster's clock, never behind real time
    Clock::time_point epoch = Clock::now();
    uint8_t control     = 0x14;
    uint32_t frames     = 0;
    std::size_t read_at = 0;
    std::vector<uint8_t> store = std::vector<uint8_t>(std::size_t{kGrabberLineBytes} * kGrabberLines);
};
CameraState g_camera;

int64_t RealNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - g_camera.epoch).count();
}

void Report(const std::string& why) {
    if (g_camera.reported) return;
    g_camera.reported = true;
    std::fprintf(stderr, "zumir: no camera: %s\n", why.c_str());
}

uint8_t Clamp(int v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// The test pattern's bar colours (white, yellow, cyan, green, magenta, red,
// blue, black), within what the card's colour bytes can carry (red and blue
// within 127 of the luminance), so their red and blue come back exactly.
constexpr uint8_t kBarRgb[8][3] = {
    {255, 255, 255}, {192, 192, 64}, {64, 192, 192}, {64, 192, 64},
    {192, 64, 192},  {192, 64, 64},  {64, 64, 192},  {0, 0, 0},
};

// Card bytes of a pixel pair of one colour: the luminance, and colour bytes
// such that y + 127 - c gives the red and the blue back.
void PairBytes(int r0, int g0, int b0, int r1, int g1, int b1, uint8_t* out) {
    const int y0 = (299 * r0 + 587 * g0 + 114 * b0 + 500) / 1000;
    const int y1 = (299 * r1 + 587 * g1 + 114 * b1 + 500) / 1000;
    const int y  = (y0 + y1) / 2;
    out[0]       = Clamp(y0);
    out[1]       = Clamp(y + 127 - (r0 + r1) / 2);
    out[2]       = Clamp(y1);
    out[3]       = Clamp(y + 127 - (b0 + b1) / 2);
}

void BlackLine(uint8_t* bytes) {
    for (int i = 0; i < kGrabberLineBytes; i += 2) {
        bytes[i]     = 0;
        bytes[i + 1] = 127;
    }
}

void LatchTest() {
    for (int line = 0; line < kGrabberLines; ++line)
        CameraTestLine(g_camera.frames, line, &g_camera.store[std::size_t(line) * kGrabberLineBytes]);
}

void LatchBlack() {
    for (int line = 0; line < kGrabberLines; ++line) BlackLine(&g_camera.store[std::size_t(line) * kGrabberLineBytes]);
}

// One frame from the camera, waited for at most a second.
bool ReadV4l2Frame() {
    V4l2Camera& c = g_camera.v4l2;
    if (c.fd < 0) return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(c.fd, &set);
        timeval tv{1, 0};
        const int ready = select(c.fd + 1, &set, nullptr, nullptr, &tv);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        const ssize_t got = v4l2_read(c.fd, c.frame.data(), c.frame.size());
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        return got > 0;
    }
    return false;
}

void CloseV4l2() {
    if (g_camera.v4l2.fd >= 0) v4l2_close(g_camera.v4l2.fd);
    g_camera.v4l2 = V4l2Camera{};
}

// The camera frame cropped to 4:3, scaled to 360 x 288, in card bytes.
void LatchV4l2() {
    if (!ReadV4l2Frame()) {
        Report(g_camera.name + " delivers no frames (" + std::strerror(errno) + ")");
        CloseV4l2();
        g_camera.source = CameraSource::None;
        LatchBlack();
        return;
    }
    const V4l2Camera& c = g_camera.v4l2;
    YuyvToCardFrame(c.frame.data(), c.width, c.height, g_camera.store.data());
}

bool OpenV4l2(const std::string& path) {
    const int fd = v4l2_open(path.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0) {
        Report("cannot open " + path + " (" + std::strerror(errno) + ")");
        return false;
    }
    v4l2_format fmt{};
    fmt.type                = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width       = 640;
    fmt.fmt.pix.height      = 480;
    fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
    fmt.fmt.pix.field       = V4L2_FIELD_ANY;
    if (v4l2_ioctl(fd, VIDIOC_S_FMT, &fmt) < 0 || fmt.fmt.pix.pixelformat != V4L2_PIX_FMT_YUYV ||
        fmt.fmt.pix.width < 2 || fmt.fmt.pix.height < 2 || fmt.fmt.pix.width > 8192 ||
        fmt.fmt.pix.height > 8192) {
        Report(path + " gives no picture that converts to YUYV");
        v4l2_close(fd);
        return false;
    }
    V4l2Camera& c = g_camera.v4l2;
    c.fd          = fd;
    c.width       = fmt.fmt.pix.width;
    c.height      = fmt.fmt.pix.height;
    c.frame.assign(std::size_t(c.width) * c.height * 2, 0);
    return true;
}

void Latch() {
    ++g_camera.frames;
    switch (g_camera.source) {
        case CameraSource::Test: LatchTest(); break;
        case CameraSource::Device: LatchV4l2(); break;
        case CameraSource::None: LatchBlack(); break;
    }
}

}  // namespace

void YuyvToCardFrame(const uint8_t* yuyv, uint32_t width, uint32_t height, uint8_t* store) {
    if (width < 2 || height < 2) {
        for (int line = 0; line < kGrabberLines; ++line) BlackLine(store + std::size_t(line) * kGrabberLineBytes);
        return;
    }
    uint32_t crop_w = width & ~1u, crop_h = height;  // whole YUYV pairs only
    if (uint64_t(crop_w) * 3 > uint64_t(crop_h) * 4)
        crop_w = crop_h * 4 / 3;
    else
        crop_h = crop_w * 3 / 4;
    crop_w = std::max(crop_w, 1u);
    crop_h = std::max(crop_h, 1u);
    const uint32_t x0 = ((width & ~1u) - crop_w) / 2 & ~1u, y0 = (height - crop_h) / 2;
    auto rgb = [&](uint32_t sx, uint32_t sy, int* r, int* g, int* b) {
        const uint8_t* px = &yuyv[(std::size_t(sy) * width + (sx & ~1u)) * 2];
        const int y = (sx & 1u) != 0 ? px[2] : px[0];
        const int u = px[1] - 128, v = px[3] - 128;
        const int yy = (y - 16) * 298;
        *r = std::clamp((yy + 409 * v + 128) >> 8, 0, 255);
        *g = std::clamp((yy - 100 * u - 208 * v + 128) >> 8, 0, 255);
        *b = std::clamp((yy + 516 * u + 128) >> 8, 0, 255);
    };
    for (int line = 0; line < kGrabberLines; ++line) {
        uint8_t* out      = store + std::size_t(line) * kGrabberLineBytes;
        const uint32_t sy = y0 + std::min(crop_h - 1, uint32_t(line) * crop_h / kGrabberLines);
        for (int s = 0; s < kGrabberSamples; s += 2) {
            const uint32_t sx0 = x0 + std::min(crop_w - 1, uint32_t(s) * crop_w / kGrabberSamples);
            const uint32_t sx1 = x0 + std::min(crop_w - 1, uint32_t(s + 1) * crop_w / kGrabberSamples);
            int r0, g0, b0, r1, g1, b1;
            rgb(sx0, sy, &r0, &g0, &b0);
            rgb(sx1, sy, &r1, &g1, &b1);
            PairBytes(r0, g0, b0, r1, g1, b1, out + 2 * s);
        }
    }
}

void CameraTestLine(uint32_t frame, int line, uint8_t* bytes) {
    // Marked margins: bright with strong red and blue bytes, outside the
    // samples 20-338 of lines 0-255 that the station reads.
    for (int s = 0; s < kGrabberSamples; s += 2) {
        uint8_t* p = bytes + 2 * s;
        const bool margin = line >= 256 || s < 20 || s > 338;
        if (margin) {
            p[0] = 200; p[1] = 0; p[2] = 200; p[3] = 255;
            continue;
        }
        if (line < 96) {
            const CameraBar b = CameraTestBar(std::min(7, (s - 20) / 40));
            p[0] = b.y; p[1] = b.c_red; p[2] = b.y; p[3] = b.c_blue;
        } else if (line < 192) {
            p[0] = static_cast<uint8_t>((s - 20) * 255 / 318);
            p[2] = static_cast<uint8_t>((s + 1 - 20) * 255 / 318);
            p[1] = p[3] = 127;
        } else if (line < 240) {
            // A white bar 16 samples wide that moves 8 samples a frame.
            const int bar = 20 + static_cast<int>((frame * 8u) % 304u);
            p[0] = s >= bar && s < bar + 16 ? 255 : 16;
            p[2] = s + 1 >= bar && s + 1 < bar + 16 ? 255 : 16;
            p[1] = p[3] = 127;
        } else {
            // The frame number, bit k white in samples 20 + 16 k to 35 + 16 k.
            const int k = (s - 20) / 16;
            const bool on = k < 16 && ((frame >> k) & 1u) != 0;
            p[0] = p[2] = on ? 255 : 0;
            p[1] = p[3] = 127;
        }
    }
}

CameraBar CameraTestBar(int i) {
    const uint8_t* c = kBarRgb[std::clamp(i, 0, 7)];
    uint8_t b[4];
    PairBytes(c[0], c[1], c[2], c[0], c[1], c[2], b);
    return CameraBar{b[0], b[1], b[3]};
}

void CameraOpen(const std::string& source) {
    if (g_camera.source != CameraSource::None || g_camera.v4l2.fd >= 0) return;
    g_camera.name = source;
    if (source.empty()) {
        Report("none chosen (start with --camera=/dev/videoN or --camera=test)");
    } else if (source == "test") {
        g_camera.source = CameraSource::Test;
    } else if (OpenV4l2(source)) {
        g_camera.source = CameraSource::Device;
    }
}

void CameraClose() {
    CloseV4l2();
    g_camera.source = CameraSource::None;
}

CameraSource CameraSourceInUse() {
    return g_camera.source;
}

void GrabberWriteControl(uint8_t value) {
    const bool acquire = (value & 0x08) != 0 && (value & 0x10) == 0;
    const bool was_acquiring = (g_camera.control & 0x08) != 0 && (g_camera.control & 0x10) == 0;
    if (acquire && !was_acquiring) Latch();
    if ((value & 0x01) != 0) g_camera.read_at = 0;
    g_camera.control = value;
}

uint8_t GrabberReadStatus() {
    CameraState& c = g_camera;
    const int64_t now = RealNs();
    if (c.card_ns < now) c.card_ns = now;
    c.card_ns += kReadNs;
    if (c.card_ns - now > kAheadNs) std::this_thread::sleep_for(std::chrono::nanoseconds(c.card_ns - now));
    // No source: no video signal, the indicators stay low.
    if (c.source == CameraSource::None) return 0;
    const int64_t field = c.card_ns / kFieldNs;
    const int64_t in_line = (c.card_ns % kFieldNs) % kLineNs;
    return static_cast<uint8_t>((field & 1) | (in_line < kSyncNs ? 2 : 0));
}

void GrabberReadData(uint8_t* bytes, std::size_t n) {
    CameraState& c = g_camera;
    for (std::size_t i = 0; i < n; ++i) {
        // Without a source, and past the stored frame, the port reads as
        // black with neutral colour bytes.
        const bool stored = c.source != CameraSource::None && c.read_at < c.store.size();
        bytes[i] = stored ? c.store[c.read_at] : ((c.read_at & 1) != 0 ? 127 : 0);
        ++c.read_at;
    }
}

uint32_t CameraFramesLatched() {
    return g_camera.frames;
}

void ResetCamera() {
    CloseV4l2();
    g_camera = CameraState{};
}

}  // namespace platform
