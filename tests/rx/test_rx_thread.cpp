// The receive thread as the interrupt side: a recording paced in real time
// against the pump and the three receive commands, a fast source that waits
// for a slow pump instead of overwriting the ring, and an unreadable file
// received as a disconnected comparator; a recording whose clock is off decoded
// again from its kept edges on the thread. Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio_in.h"
#include "platform/audio_out.h"
#include "platform/options.h"
#include "platform/rx_lock.h"
#include "platform/rx_thread.h"
#include "round_trip_harness.h"
#include "rx/station_slant.h"

namespace {

using namespace std::chrono_literals;

// declared: the rate the file's header says (0: the rate it was made at);
// snr_db: seeded white noise at that SNR in 2500 Hz (none when absent).
std::string WriteRecording(const char* name, int mode, int rate, double seconds, int declared = 0,
                           std::optional<double> snr_db = std::nullopt) {
    rt::FreshStation();
    rt::PaintTestPicture();
    std::vector<float> f = rt::Send(mode, rate);
    if (snr_db) {
        rt::AddNoise(f, rate, *snr_db, 0x7e57000du);
        for (float& v : f) v = std::clamp(v, -1.0f, 32767.0f / 32768.0f);
    }
    const std::size_t n = seconds > 0 ? static_cast<std::size_t>(seconds * rate) : f.size();
    if (n < f.size()) f.resize(n);
    std::vector<int16_t> s(f.size());
    for (std::size_t i = 0; i < f.size(); ++i) s[i] = static_cast<int16_t>(f[i] * 32767.0f);
    const std::string path = (std::filesystem::path(ZUMIR_BINARY_DIR) / name).string();
    std::string error;
    platform::WavWriter* w = platform::WavOpen(path.c_str(), declared ? declared : rate, &error);
    EXPECT_NE(w, nullptr) << error;
    if (!w) return path;
    EXPECT_TRUE(platform::WavWrite(w, s.data(), s.size()));
    EXPECT_TRUE(platform::WavClose(w, true, &error)) << error;
    return path;
}

// The recording at path received on the thread as fast as it reads, from
// Scottie S1 with VIS detection on, until its end has been pumped; each
// picture's end goes to the hook the caller set.
void ReceiveFileOnThread(const std::string& path) {
    platform::g_options.rx_file = path;
    platform::g_options.rx_fast = true;
    core::g_config.live.CurrentMode = 11;
    core::g_config.live.OptionFlags = static_cast<uint16_t>(core::g_config.live.OptionFlags | core::opt::VisDetect);
    rx::SetReceiveDrive(rx::RxDrive::Thread);
    rt::Snapshot().clear();
    const auto start = std::chrono::steady_clock::now();
    rx::StartReceiver();
    while (!platform::RxSourceEnded() && std::chrono::steady_clock::now() - start < 120s) {
        std::this_thread::sleep_for(2ms);
        rx::DisplayPump();
    }
    EXPECT_TRUE(platform::RxSourceEnded());
    rx::DisplayPump();
}

uint8_t Pending() {
    platform::InterruptsOff off;
    return rx::g_rx_shared.ring.pending;
}

class RxThread : public ::testing::Test {
protected:
    void SetUp() override { platform::ResetOptions(); }
    void TearDown() override {
        rx::ResetReceiveControl();
        platform::ResetOptions();
        rx::SetReceiveDrive(rx::RxDrive::Manual);
    }
};

TEST_F(RxThread, PacedRecordingAgainstThePumpAndTheCommands) {
    // Two and a half seconds of Martin M1: the VIS header and a few lines.
    const std::string path = WriteRecording("rx_thread_paced.wav", 0, 11025, 2.5);
    rt::FreshStation();
    platform::g_options.rx_file = path;
    core::g_config.live.CurrentMode = 11;
    core::g_config.live.OptionFlags = static_cast<uint16_t>(core::g_config.live.OptionFlags | core::opt::VisDetect | core::opt::ScopeB);
    rx::SetReceiveDrive(rx::RxDrive::Thread);
    const auto start = std::chrono::steady_clock::now();
    rx::StartReceiver();
    ASSERT_TRUE(platform::RxThreadRunning());
    int turns = 0;
    while (!platform::RxSourceEnded() && std::chrono::steady_clock::now() - start < 20s) {
        rx::DisplayPump();
        switch (turns++ % 40) {
            case 10: rx::ResyncLine(); break;
            case 20: rx::ToggleFreeRunReceiving(); break;
            case 30: rx::ToggleFreeRunReceiving(); break;
            default: break;
        }
        platform::PushBackKey('k');
        EXPECT_EQ(rx::WaitKey(), 'k');
        std::this_thread::sleep_for(5ms);
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(platform::RxSourceEnded());
    EXPECT_GE(took, 2.4);  // paced like a radio, not as fast as it can
    EXPECT_EQ(Pending(), 0);
    EXPECT_EQ(core::g_config.live.CurrentMode, 0);  // the header was read on the thread
    rx::StopReceiver();
    EXPECT_FALSE(platform::RxThreadRunning());
    std::filesystem::remove(path);
}

TEST_F(RxThread, FastSourceWaitsForASlowPump) {
    const std::string path = WriteRecording("rx_thread_fast.wav", 16, 11025, -1);  // Robot 8 s b/w
    rt::FreshStation();
    rt::PaintTestPicture();  // what was sent, below the header strip
    platform::g_options.rx_file = path;
    platform::g_options.rx_fast = true;
    core::g_config.live.CurrentMode = 0;
    core::g_config.live.OptionFlags = static_cast<uint16_t>(core::g_config.live.OptionFlags | core::opt::VisDetect);
    rx::SetReceiveDrive(rx::RxDrive::Thread);
    rt::Snapshot().clear();
    rx::g_picture_hooks.ended = &rt::TakeSnapshot;
    const auto start = std::chrono::steady_clock::now();
    rx::StartReceiver();
    int most = 0;
    while (!platform::RxSourceEnded() && std::chrono::steady_clock::now() - start < 30s) {
        std::this_thread::sleep_for(30ms);  // a slow foreground
        most = std::max<int>(most, Pending());
        rx::DisplayPump();
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(platform::RxSourceEnded());
    EXPECT_LT(took, 8.0);                       // faster than the 8 s of audio
    EXPECT_LE(most, platform::kFastSourceWaitPending + 1);  // never overran the ring
    rx::StopReceiver();
    EXPECT_EQ(core::g_config.live.CurrentMode, 16);
    ASSERT_FALSE(rt::Snapshot().empty());       // the whole picture arrived
    const rt::Errors e = rt::CompareWindow(16);
    for (int c = 0; c < 3; ++c) EXPECT_LE(e.mae[c], 9.0);  // as the round trip of this mode
    std::filesystem::remove(path);
}

TEST_F(RxThread, UnreadableFileIsADisconnectedComparator) {
    rt::FreshStation();
    static int run = 0;  // the station says it once per source
    platform::g_options.rx_file = "/nonexistent/zumir/recording" + std::to_string(++run) + ".wav";
    rx::SetReceiveDrive(rx::RxDrive::Thread);
    ::testing::internal::CaptureStderr();
    rx::StartReceiver();
    std::this_thread::sleep_for(300ms);
    rx::DisplayPump();
    const double seconds = platform::RxAudioSeconds();
    rx::StopReceiver();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(platform::g_options.rx_file), std::string::npos);
    EXPECT_EQ(said.find('\n'), said.size() - 1);  // one line
    EXPECT_GT(seconds, 0.1);                      // the clock ran on, ticks without edges
    EXPECT_FALSE(platform::RxSourceEnded());
}

}  // namespace

namespace {

int g_ends = 0;
void CountEnd(rx::PictureEnd why, uint16_t last_row) {
    if (last_row != 0xFFFF && last_row > 200) ++g_ends;
    rt::TakeSnapshot(why, last_row);
}

// Robot 36 in deep noise: the thread tells the front end what the receiver
// does as often as the receiver fed from a file is told, so each line's sync
// pulse is timed from its start and the picture comes out as good.
TEST_F(RxThread, NoisyRecordingReceivedAsWellAsFromAFile) {
    const int rate = 11025;
    const std::string path = WriteRecording("rx_thread_noisy.wav", 22, rate, -1, 0, 0.0);
    std::vector<float> audio;
    {
        std::string error;
        platform::AudioInput* in = platform::OpenAudioFile(path, &error);
        ASSERT_NE(in, nullptr) << error;
        std::vector<float> block(4096);
        for (long got; (got = platform::ReadAudioInput(in, block.data(), block.size())) > 0;)
            audio.insert(audio.end(), block.begin(), block.begin() + got);
        platform::CloseAudioInput(in);
    }
    double psnr[2] = {0, 0};
    for (int drive = 0; drive < 2; ++drive) {
        SCOPED_TRACE(drive ? "thread" : "fed");
        rt::FreshStation();
        rt::PaintTestPicture();
        if (drive == 0) {
            rt::Receive(audio, rate, 11, true);
        } else {
            rx::g_picture_hooks.ended = &rt::TakeSnapshot;
            ReceiveFileOnThread(path);
        }
        rx::StopReceiver();
        EXPECT_EQ(core::g_config.live.CurrentMode, 22);
        if (rt::Snapshot().empty()) rt::TakeSnapshot(rx::PictureEnd::Stop, 255);
        psnr[drive] = rt::CompareWindow(22).Psnr();
        rx::g_picture_hooks.ended = nullptr;
    }
    std::printf("Robot 36 at 0 dB: fed %.1f dB, on the thread %.1f dB PSNR\n", psnr[0], psnr[1]);
    EXPECT_GE(psnr[1], psnr[0] - 1.0);
    std::filesystem::remove(path);
}

// Martin M1 whose clock runs 272 ppm slow: the thread measures it, takes the
// slanted first decoding's end back, decodes the picture again from its kept
// edges at the corrected clock, and the one picture that ends is straight.
TEST_F(RxThread, SlantedRecordingIsDecodedAgainStraightOnThread) {
    const std::string path = WriteRecording("rx_thread_slant.wav", 0, 11025, -1, 11022);  // -272 ppm
    struct Case {
        bool auto_slant;
        int corrections;
        double most_mae, least_mae;
    };
    for (const Case c : {Case{true, 1, 9.0, 0.0}, Case{false, 0, 1e9, 20.0}}) {
        SCOPED_TRACE(c.auto_slant ? "on" : "off");
        rt::FreshStation();
        rt::PaintTestPicture();
        platform::g_options.auto_slant = c.auto_slant;
        g_ends = 0;
        rx::g_picture_hooks.ended = &CountEnd;
        const int before = rx::StationSlantCorrections();
        ReceiveFileOnThread(path);
        rx::StopReceiver();
        EXPECT_EQ(rx::StationSlantCorrections() - before, c.corrections);
        EXPECT_EQ(g_ends, 1);  // the first decoding never ends as a picture of its own
        ASSERT_FALSE(rt::Snapshot().empty());
        const rt::Errors e = rt::CompareWindow(0);
        for (int k = 0; k < 3; ++k) {
            EXPECT_LE(e.mae[k], c.most_mae);
            EXPECT_GE(e.mae[k], c.least_mae);
        }
        std::printf("auto-slant %s: MAE %.1f %.1f %.1f\n", c.auto_slant ? "on" : "off", e.mae[0], e.mae[1], e.mae[2]);
        rx::g_picture_hooks.ended = nullptr;
    }
    std::filesystem::remove(path);
}

}  // namespace
