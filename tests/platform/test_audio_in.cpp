// Receive audio from the SDL capture device, fed through SDL's "disk" driver
// from a file of raw samples: the tone that goes in comes out, in order.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/audio_in.h"

namespace {

// Runs both ways of opening an input, the capture device and a file by path, against files the
// tests write into the build directory and remove at the end. The capture test collects samples
// until it has half a second and judges the tone by its sign changes; the file test expects a null
// input and an error text.
TEST(AudioIn, CaptureDeviceDeliversTheInputTone) {
    const std::string raw = (std::filesystem::path(ZUMIR_BINARY_DIR) / "capture_in.raw").string();
    {
        std::vector<float> tone(48000);
        for (std::size_t i = 0; i < tone.size(); ++i)
            tone[i] = static_cast<float>(0.5 * std::sin(2.0 * 3.14159265358979 * 1900.0 * static_cast<double>(i) / 48000.0));
        // The temporary stream closes at the end of this statement, so all samples are on disk
        // before the device opens.
        std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(tone.data()),
                                                    static_cast<std::streamsize>(tone.size() * sizeof(float)));
    }
    // Both variables must be set before the open, because SDL reads them when it sets up audio.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILEIN", raw.c_str(), 1);
    std::string error;
    platform::AudioInput* in = platform::OpenCaptureDevice("", 48000, &error);
    ASSERT_NE(in, nullptr) << error;
    EXPECT_FALSE(platform::AudioInputIsFile(in));
    ASSERT_EQ(platform::AudioInputRate(in), 48000);
    std::vector<float> got;
    std::vector<float> block(4096);
    const auto start = std::chrono::steady_clock::now();
    // A read may return 0, so the deadline keeps a stalled device from looping forever.
    while (got.size() < 24000 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        const long n = platform::ReadAudioInput(in, block.data(), block.size());
        ASSERT_GE(n, 0);
        got.insert(got.end(), block.begin(), block.begin() + n);
    }
    platform::CloseAudioInput(in);
    ASSERT_GE(got.size(), 24000u);
    int crossings = 0;
    // Zero counts as negative, so a sample exactly on zero cannot count one crossing twice; 0.5 s
    // x 1900 Hz x 2 gives 1900.
    for (std::size_t i = 1; i < 24000; ++i) crossings += (got[i - 1] <= 0.0f) != (got[i] <= 0.0f);
    EXPECT_NEAR(crossings, 1900, 4);  // half a second of 1900 Hz
    std::filesystem::remove(raw);
}

TEST(AudioIn, FilesThatHoldNoAudioAreRefused) {
    const std::filesystem::path dir = std::filesystem::path(ZUMIR_BINARY_DIR) / "audio_in_test";
    std::filesystem::create_directories(dir);
    // Creates a file of zero length; missing.wav is never created.
    std::ofstream(dir / "empty.wav").flush();
    std::ofstream(dir / "text.wav") << "no audio here\n";
    for (const char* name : {"empty.wav", "text.wav", "missing.wav"}) {
        std::string error;
        EXPECT_EQ(platform::OpenAudioFile((dir / name).string(), &error), nullptr) << name;
        EXPECT_NE(error.find(name), std::string::npos) << error;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
