// The camera frame's way into the grabber's frame store: cropped to 4:3
// about the centre, scaled to 360 x 288, colour bytes that give red and blue
// back through the station's conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/camera.h"

namespace {

// A YUYV frame: columns below `left` and from `right` on are marked (bright
// red), the rest one colour (y, u, v).
std::vector<uint8_t> Frame(uint32_t w, uint32_t h, uint32_t left, uint32_t right, uint8_t y,
                           uint8_t u, uint8_t v) {
    std::vector<uint8_t> f(std::size_t(w) * h * 2);
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t x = 0; x < w; x += 2) {
            uint8_t* p       = &f[(std::size_t(r) * w + x) * 2];
            const bool marked = x < left || x >= right;
            p[0] = p[2] = marked ? 82 : y;
            p[1]        = marked ? 90 : u;
            p[3]        = marked ? 240 : v;
        }
    return f;
}

TEST(CameraConvert, WideFramesAreCroppedToFourByThree) {
    // 1280 x 720: the 4:3 part is the middle 960 columns.
    const std::vector<uint8_t> f = Frame(1280, 720, 160, 1120, 126, 128, 128);
    std::vector<uint8_t> store(std::size_t(platform::kGrabberLineBytes) * platform::kGrabberLines);
    platform::YuyvToCardFrame(f.data(), 1280, 720, store.data());
    for (std::size_t i = 0; i < store.size(); i += 2) {
        ASSERT_EQ(store[i], 128) << i;       // grey 126 in video levels is 128
        ASSERT_EQ(store[i + 1], 127) << i;   // neutral colour bytes
    }
}

TEST(CameraConvert, ColourBytesGiveRedAndBlueBack) {
    // A reddish frame of 640 x 480 (no crop).
    const std::vector<uint8_t> f = Frame(640, 480, 0, 640, 100, 110, 180);
    std::vector<uint8_t> store(std::size_t(platform::kGrabberLineBytes) * platform::kGrabberLines);
    platform::YuyvToCardFrame(f.data(), 640, 480, store.data());
    // The video-level colour as RGB.
    const int yy = (100 - 16) * 298, u = 110 - 128, v = 180 - 128;
    const int r = std::clamp((yy + 409 * v + 128) >> 8, 0, 255);
    const int b = std::clamp((yy + 516 * u + 128) >> 8, 0, 255);
    const uint8_t* p = &store[std::size_t(100) * platform::kGrabberLineBytes + 40];
    EXPECT_EQ(p[0] + 127 - p[1], r);
    EXPECT_EQ(p[2] + 127 - p[3], b);
    EXPECT_EQ(p[0], p[2]);
}

TEST(CameraConvert, TinyOrOddFramesStayInside) {
    for (const auto& [w, h] : {std::pair<uint32_t, uint32_t>{2, 2}, {3, 5}, {1, 1}, {2, 1000}, {999, 2}}) {
        std::vector<uint8_t> f(std::size_t(w) * h * 2 + 4, 77);
        std::vector<uint8_t> store(std::size_t(platform::kGrabberLineBytes) * platform::kGrabberLines, 1);
        platform::YuyvToCardFrame(f.data(), w, h, store.data());
        EXPECT_NE(store[0], 1) << w << "x" << h;
    }
}

}  // namespace
