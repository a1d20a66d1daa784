// The output stage of a transmission from T: the modulator choices (speaker,
// TxD, both, off) as heard in the audio file and seen on a recording serial
// device, PTT for the whole transmission, and the modem control register
// holding 1 afterwards; the break bit flipping once per half period.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/options.h"
#include "platform/serial.h"
#include "tx/transmit.h"
#include "tx_fixture.h"

namespace {

struct Outcome {
    std::vector<int16_t> audio;
    std::vector<std::string> record;  // register writes
    int result = -1;
};

Outcome Transmit(uint16_t flags, const std::string& tag) {
    txtest::ResetStation(16, flags);
    ui::FillRect(0, 182, 319, 437, 90, 160, 30);
    const std::string wav = txtest::TempPath(tag + ".wav");
    const std::string rec = txtest::TempPath(tag + ".rec");
    platform::g_options.tx_file = wav;
    platform::SetSerialPath(0, "record:" + rec);
    Outcome o;
    o.result = tx::TransmitPicture();
    platform::g_options.tx_file.clear();
    platform::ResetSerial();
    EXPECT_TRUE(txtest::ReadWav(wav, &o.audio)) << wav;
    o.record = txtest::ReadLines(rec);
    std::remove(wav.c_str());
    std::remove(rec.c_str());
    return o;
}

std::vector<std::string> Lines(const Outcome& o, const char* prefix) {
    std::vector<std::string> out;
    for (const auto& l : o.record)
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

bool Silent(const std::vector<int16_t>& a) {
    for (int16_t v : a)
        if (v != 0) return false;
    return true;
}

TEST(OutputStage, ModulatorChoicesAndPtt) {
    using namespace core::opt;
    const Outcome speaker = Transmit(ModSpeaker | PttRts, "spk");
    const Outcome txd = Transmit(ModTxD | PttRts, "txd");
    const Outcome off = Transmit(PttRts, "off");
    const Outcome no_ptt = Transmit(ModSpeaker, "noptt");
    for (const Outcome* o : {&speaker, &txd, &off, &no_ptt}) {
        EXPECT_EQ(o->result, 1);
        ASSERT_FALSE(o->audio.empty());
        // The timing runs the same whatever is heard.
        EXPECT_EQ(o->audio.size(), speaker.audio.size());
        const auto mcr = Lines(*o, "MCR");
        ASSERT_FALSE(mcr.empty()) << o->record.size() << " lines, " << o->audio.size() << " samples";
        EXPECT_EQ(mcr.back(), "MCR 1");  // DTR on, RTS off after every transmission
    }
    EXPECT_FALSE(Silent(speaker.audio));
    EXPECT_TRUE(Silent(txd.audio));
    EXPECT_TRUE(Silent(off.audio));
    // PTT keyed for the whole transmission: RTS on before the first tone, off after the last.
    for (const Outcome* o : {&speaker, &txd, &off}) {
        const auto mcr = Lines(*o, "MCR");
        ASSERT_GE(mcr.size(), 3u);
        EXPECT_EQ(mcr[mcr.size() - 2], "MCR 2");
        EXPECT_EQ(o->record.back(), "MCR 1");
    }
    for (const auto& l : Lines(no_ptt, "MCR")) EXPECT_EQ(l, "MCR 1");
    EXPECT_TRUE(Lines(speaker, "LCR").empty());
    EXPECT_TRUE(Lines(off, "LCR").empty());
    // TxD: one break flip per half period of the wave the speaker run carried.
    const auto lcr = Lines(txd, "LCR");
    const auto edges = txtest::EdgeTimes(speaker.audio, 48000, platform::kToneAmplitude);
    EXPECT_NEAR(static_cast<double>(lcr.size()), static_cast<double>(edges.size()), 2.0);
    unsigned long long last_t = 0;
    int last_v = -1;
    for (std::size_t i = 0; i < lcr.size(); ++i) {
        int v = 0;
        unsigned long long t = 0;
        ASSERT_EQ(std::sscanf(lcr[i].c_str(), "LCR %d %llu", &v, &t), 2) << lcr[i];
        EXPECT_TRUE(v == 0 || v == 64);
        if (i > 0) {
            EXPECT_NE(v, last_v);
            EXPECT_GT(t, last_t);
        }
        last_v = v;
        last_t = t;
    }
}

TEST(OutputStage, BreakShadowLastsAcrossTransmissions) {
    const Outcome first = Transmit(core::opt::ModTxD, "shadow1");
    // ResetStation keeps the output stage fresh; carry the shadow over as a run does.
    const uint8_t shadow = tx::g_output.line_shadow;
    txtest::ResetStation(16, core::opt::ModTxD);
    tx::g_output.line_shadow = shadow;
    const std::string rec = txtest::TempPath("shadow2.rec");
    const std::string wav = txtest::TempPath("shadow2.wav");
    platform::g_options.tx_file = wav;
    platform::SetSerialPath(0, "record:" + rec);
    EXPECT_EQ(tx::TransmitPicture(), 1);
    platform::g_options.tx_file.clear();
    platform::ResetSerial();
    Outcome second;
    second.record = txtest::ReadLines(rec);
    std::remove(rec.c_str());
    std::remove(wav.c_str());
    const auto a = Lines(first, "LCR");
    const auto b = Lines(second, "LCR");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    int va = 0, vb = 0;
    std::sscanf(a.back().c_str(), "LCR %d", &va);
    std::sscanf(b.front().c_str(), "LCR %d", &vb);
    EXPECT_EQ(vb, va ^ 64);
}

}  // namespace

namespace {

TEST(OutputStage, NoSoundDeviceRunsPacedWithoutPtt) {
    // An audio driver that does not exist: no playback device can be opened.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    txtest::ResetStation(24, core::opt::ModSpeaker | core::opt::PttRts);  // SC-1 colour: the 0.94 s header only
    const std::string rec = txtest::TempPath("paced.rec");
    platform::SetSerialPath(0, "record:" + rec);
    platform::g_options.tx_file.clear();
    testing::internal::CaptureStderr();
    const uint64_t start = platform::MonotonicUnits();
    EXPECT_EQ(tx::TransmitPicture(), 1);
    const double seconds = static_cast<double>(platform::MonotonicUnits() - start) / platform::kClockUnitsPerSecond;
    const std::string err = testing::internal::GetCapturedStderr();
    platform::ResetSerial();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    EXPECT_NE(err.find("no sound output"), std::string::npos) << err;
    EXPECT_GT(seconds, 0.85);  // paced by the clock (0.94 s of audio), not as fast as it can
    EXPECT_LT(seconds, 2.0);
    for (const auto& l : txtest::ReadLines(rec)) EXPECT_EQ(l, "MCR 1");  // PTT never keyed
    std::remove(rec.c_str());
}

}  // namespace

namespace {

TEST(OutputStage, AnUnwritableTxFileSendsNothingAndSaysWhy) {
    txtest::ResetStation(16, core::opt::ModSpeaker | core::opt::PttRts);
    const std::string rec = txtest::TempPath("unwritable.rec");
    platform::SetSerialPath(0, "record:" + rec);
    platform::g_options.tx_file = txtest::TempPath("no_such_dir/out.wav");
    testing::internal::CaptureStderr();
    EXPECT_EQ(tx::TransmitPicture(), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    platform::g_options.tx_file.clear();
    platform::ResetSerial();
    EXPECT_NE(err.find("out.wav"), std::string::npos) << err;
    for (const auto& l : txtest::ReadLines(rec)) EXPECT_EQ(l, "MCR 1");
    std::remove(rec.c_str());
}

}  // namespace
