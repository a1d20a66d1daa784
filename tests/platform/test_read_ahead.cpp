// The recording read and filtered ahead on a second thread: the comparator
// fed that way hands on exactly the events, kept edges and flush of the one
// that reads and filters by itself, whatever the pieces it is fed and what
// it is told between them; a reader stopped early ends cleanly. (The names
// say Thread: these run under ThreadSanitizer too.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/audio_in.h"
#include "platform/comparator.h"
#include "platform/comparator_test_support.h"
#include "platform/read_ahead.h"

namespace {

using comparator_test::EventLog;
using comparator_test::kPi;
using comparator_test::Lcg;

// A 16-bit mono WAV of picture-like tones (a leader, syncs, elements of
// 0.46 ms) with noise strong enough (gain) to wake the spectral peak.
std::string WriteRecording(const std::string& name, int rate, double seconds, double noise) {
    Lcg g{77};
    const std::size_t n = static_cast<std::size_t>(rate * seconds);
    const std::size_t element = static_cast<std::size_t>(0.000458 * rate) + 1;
    std::vector<int16_t> samples(n);
    double phase = 0, hz = 1900;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        if (i % element == 0) hz = t < 0.3 ? 1900 : std::fmod(t, 0.15) < 0.005 ? 1200 : 1500 + 400 * (g.Uniform() + 1);
        phase += 2.0 * kPi * hz / rate;
        const double v = 0.4 * std::sin(phase) + noise * g.Uniform();
        samples[i] = static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767));
    }
    const std::string path = (std::filesystem::temp_directory_path() / name).string();
    comparator_test::WriteWav16(path, rate, 1, samples);
    return path;
}

struct Received {
    std::vector<int32_t> events;
    std::vector<double> kept;
    uint64_t input = 0;
};

// The recording through the comparator in reads of `read` samples, each
// fed in pieces of the sizes in turn, the element said before each piece
// changing as a receiver's would; read ahead or not; then the flush.
Received Receive(const std::string& path, bool ahead, std::size_t read, const std::vector<std::size_t>& pieces) {
    Received run;
    std::string error;
    platform::AudioInput* in = platform::OpenAudioFile(path, &error);
    EXPECT_NE(in, nullptr) << error;
    if (!in) return run;
    platform::ComparatorState c;
    platform::FilterSetting f;
    platform::ComparatorInit(c, platform::AudioInputRate(in), f);
    c.kept_edges = &run.kept;
    EventLog sink;
    platform::ReadAhead* r = ahead ? platform::StartReadAhead(in, c, read) : nullptr;
    EXPECT_EQ(r != nullptr, ahead);
    std::vector<float> block(read);
    std::size_t turn = 0;
    for (;;) {
        const long got = r ? platform::ReadAheadNext(r) : platform::ReadAudioInput(in, block.data(), block.size());
        if (got <= 0) break;
        for (std::size_t done = 0; done < static_cast<std::size_t>(got);) {
            const std::size_t k = std::min(pieces[turn % pieces.size()], static_cast<std::size_t>(got) - done);
            const uint32_t elements[] = {0, 1100, platform::kHeaderElement, 2000};
            platform::ComparatorSetElement(c, elements[(turn / 7) % 4]);
            platform::ComparatorSetOwnSmoothing(c, turn % 11 == 0);
            platform::ComparatorFeed(c, block.data() + done, k, sink.Sink());
            done += k;
            ++turn;
        }
    }
    if (r) {
        EXPECT_TRUE(platform::StopReadAhead(r, c));
    }
    EXPECT_EQ(c.source, nullptr);
    platform::ComparatorFlush(c, sink.Sink());
    platform::CloseAudioInput(in);
    run.events = sink.events;
    run.input = c.input_count;
    return run;
}

TEST(ReadAheadThread, SameEventsAsTheComparatorAlone) {
    struct Case {
        int rate;
        double noise;
        std::size_t read;
        std::vector<std::size_t> pieces;
    };
    const Case cases[] = {
        {48000, 0.02, 48000, {961}},
        {48000, 0.5, 48000, {121, 961, 1, 3000, 500}},  // noisy: the spectral peak, short pieces
        {44100, 0.3, 5000, {2000, 7, 1024, 1025}},
        {11025, 0.3, 48000, {221, 50}},
        {8000, 0.1, 3000, {161, 1000}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.rate << " Hz, noise " << k.noise << ", reads of " << k.read);
        const std::string path = WriteRecording("zumir_read_ahead_test.wav", k.rate, 3.0, k.noise);
        const Received alone = Receive(path, false, k.read, k.pieces);
        const Received ahead = Receive(path, true, k.read, k.pieces);
        EXPECT_GT(alone.events.size(), 5000u);
        EXPECT_EQ(alone.input, ahead.input);
        EXPECT_TRUE(alone.events == ahead.events);
        EXPECT_TRUE(alone.kept == ahead.kept);
        std::filesystem::remove(path);
    }
}

// Stopped before the end (the program interrupted): the thread ends, even
// while it waits for room in its queue, and the comparator is told its
// filters are not the recording's.
TEST(ReadAheadThread, StopsEarlyWithoutTheWholeRecording) {
    const std::string path = WriteRecording("zumir_read_ahead_stop.wav", 48000, 8.0, 0.05);
    for (std::size_t fed : {std::size_t{0}, std::size_t{961}, std::size_t{48000}}) {
        SCOPED_TRACE(fed);
        std::string error;
        platform::AudioInput* in = platform::OpenAudioFile(path, &error);
        ASSERT_NE(in, nullptr) << error;
        platform::ComparatorState c;
        platform::ComparatorInit(c, 48000, platform::FilterSetting{});
        platform::ReadAhead* r = platform::StartReadAhead(in, c, 4800);
        ASSERT_NE(r, nullptr);
        EventLog sink;
        std::size_t left = fed;
        while (left) {
            const long got = platform::ReadAheadNext(r);
            ASSERT_GT(got, 0);
            const std::size_t k = std::min(left, static_cast<std::size_t>(got));
            std::vector<float> unused(k);
            platform::ComparatorFeed(c, unused.data(), k, sink.Sink());
            left -= k;
        }
        EXPECT_FALSE(platform::StopReadAhead(r, c));
        EXPECT_EQ(c.source, nullptr);
        platform::CloseAudioInput(in);
    }
    std::filesystem::remove(path);
}

// Only the frequency front end's filters run apart: the zero crossings and
// an unfiltered comparator read as before.
TEST(ReadAheadThread, OnlyTheFrequencyFrontEnd) {
    const std::string path = WriteRecording("zumir_read_ahead_edges.wav", 8000, 0.5, 0.0);
    std::string error;
    platform::AudioInput* in = platform::OpenAudioFile(path, &error);
    ASSERT_NE(in, nullptr) << error;
    platform::FilterSetting edges;
    edges.frequency = false;
    platform::FilterSetting off;
    off.enabled = false;
    for (const platform::FilterSetting& f : {edges, off}) {
        platform::ComparatorState c;
        platform::ComparatorInit(c, 8000, f);
        EXPECT_EQ(platform::StartReadAhead(in, c, 1000), nullptr);
        EXPECT_EQ(c.source, nullptr);
    }
    platform::CloseAudioInput(in);
    std::filesystem::remove(path);
}

}  // namespace
