// The camera over the card's port protocol with the test pattern: live rows
// as the pattern's luminance in every format, the frozen colours as the
// conversion gives them, a frozen frame newer than the live ones, the whole
// freeze key taken, and no camera: bounded captures, one message, black.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "core/station_fixture.h"
#include "platform/camera.h"
#include "platform/options.h"
#include "tools/camera.h"

namespace {

uint32_t Stored(uint8_t r, uint8_t g, uint8_t b) {
    ui::PutPixel(639, 479, r, g, b);
    return ui::GetPixel(639, 479);
}

uint8_t Clamp(int v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

class Camera : public ::testing::Test {
protected:
    void SetUp() override {
        zt::FreshStation(274, 4);
        platform::ResetCamera();
        tools::ResetGrabber();
        platform::g_options.camera = "test";
    }
    void TearDown() override {
        platform::ResetCamera();
        platform::g_options.camera.clear();
    }
    // The frame number the test pattern writes into rows 240-255.
    static uint32_t FrameNumberOnScreen() {
        uint32_t n = 0;
        for (int k = 0; k < 16; ++k)
            if ((ui::GetPixel(16 * k + 8, 182 + 248) & 0xFF) > 128) n |= 1u << k;
        return n;
    }
};

TEST_F(Camera, LiveRowsAreThePatternsLuminanceInEveryFormat) {
    const struct {
        uint16_t mode;
        uint8_t bytes;
    } formats[] = {{272, 2}, {273, 2}, {274, 3}, {274, 4}};
    platform::CameraOpen("test");
    uint8_t line[platform::kGrabberLineBytes];
    for (const auto& f : formats) {
        SCOPED_TRACE(f.mode);
        ui::UseVideoMode(f.mode, f.bytes);
        ui::FillRect(319, 182, 320, 437, 200, 100, 50);
        tools::ShowGrabberFrame(false);
        const uint32_t frame = platform::CameraFramesLatched();
        int wrong = 0;
        for (int r = 0; r < 256; ++r) {
            platform::CameraTestLine(frame, r, line);
            for (int x = 0; x < 319; ++x) {
                const uint8_t v = line[2 * (20 + x)];
                wrong += ui::GetPixel(x, 182 + r) != Stored(v, v, v);
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(ui::GetPixel(319, 300), Stored(200, 100, 50));  // the divider untouched
    }
}

TEST_F(Camera, FrozenBarsFollowTheConversion) {
    platform::CameraOpen("test");
    tools::ShowGrabberFrame(true);
    static constexpr uint8_t kTarget[8][3] = {{255, 255, 255}, {192, 192, 64}, {64, 192, 192},
                                              {64, 192, 64},   {192, 64, 192}, {192, 64, 64},
                                              {64, 64, 192},   {0, 0, 0}};
    for (int i = 0; i < 8; ++i) {
        const platform::CameraBar b = platform::CameraTestBar(i);
        const int m                 = (b.c_red + b.c_blue) / 2;
        const uint8_t red = Clamp(b.y + (255 - b.c_red) - 128), green = Clamp(b.y + m - 128),
                      blue = Clamp(b.y + (255 - b.c_blue) - 128);
        const uint32_t want = uint32_t(red) << 16 | uint32_t(green) << 8 | blue;
        const int first = 40 * i, last = std::min(318, 40 * i + 39);
        for (const int x : {first, first + 20, last}) {
            SCOPED_TRACE(testing::Message() << "bar " << i << " x " << x);
            EXPECT_EQ(ui::GetPixel(x, 182 + 40), want);
        }
        // Red and blue come back exactly; green as the formula gives it.
        EXPECT_EQ(red, kTarget[i][0]) << i;
        EXPECT_EQ(blue, kTarget[i][2]) << i;
        EXPECT_NEAR(green, kTarget[i][1], 40) << i;
    }
    // The grey ramp stays grey, to the last column.
    for (int x = 0; x < 319; ++x) {
        const uint32_t p = ui::GetPixel(x, 182 + 150);
        EXPECT_EQ(p >> 16, p & 0xFF) << x;
    }
}

TEST_F(Camera, FrozenFrameIsANewCaptureAndTheKeyIsTakenWhole) {
    zt::Keys("wait:150ms Up");
    tools::Camera();
    EXPECT_FALSE(platform::KeyAvailable());  // Up's scan code (72, "H") is not left behind
    const uint32_t latched = platform::CameraFramesLatched();
    EXPECT_GE(latched, 2u);
    EXPECT_EQ(FrameNumberOnScreen(), latched);
    // In colour: the white bar of the first bar is white, not grey.
    EXPECT_EQ(ui::GetPixel(5, 182 + 10), Stored(255, 254, 255));
    EXPECT_EQ(platform::CameraSourceInUse(), platform::CameraSource::None);  // released
}

TEST_F(Camera, CaptureTakesAboutAFieldOrTwo) {
    platform::CameraOpen("test");
    for (int i = 0; i < 3; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_TRUE(tools::GrabberCapture(1, 1, 0, 256));
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - t0).count();
        EXPECT_GE(ms, 15);
        EXPECT_LE(ms, 120);
    }
}

TEST_F(Camera, NoCameraGivesBoundedCapturesOneMessageAndBlack) {
    platform::g_options.camera.clear();
    testing::internal::CaptureStderr();
    platform::CameraOpen("");
    platform::CameraOpen("");
    for (int i = 0; i < 2; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(tools::GrabberCapture(1, 1, 0, 256));
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - t0).count();
        EXPECT_GE(ms, 50);
        EXPECT_LE(ms, 200);
    }
    platform::CameraOpen("/dev/zumir-no-such-camera");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    ui::FillRect(0, 182, 318, 437, 90, 90, 90);
    zt::Keys("wait:100ms x");
    tools::Camera();
    for (int y = 182; y < 438; y += 17)
        for (int x = 0; x < 319; x += 13) ASSERT_EQ(ui::GetPixel(x, y), 0u) << x << "," << y;
}

}  // namespace
