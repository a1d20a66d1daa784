// Sync searches, VIS headers and the line-period search: the pulse length
// rule, the flywheel's lock, the VIS byte table, headers of every mode against
// three receive modes, the header restarts, LinePeriodModes and its votes.
#include <gtest/gtest.h>

#include "core/pd_modes.h"
#include "rx/pd_decoder.h"
#include "round_trip_harness.h"
#include "rx_fixture.h"
#include "tx/encoder.h"
#include "platform/clock.h"

namespace {

using rxtest::Feeder;
using rxtest::Station;

void Sample(uint16_t v, uint16_t f) {
    rx::g_demod.sample_value = v;
    rx::g_demod.FilteredValue = f;
    rx::DecodeSample();
}

TEST(PulseSync, AcceptsSyncMinCountPlusOneRefusesSyncMinCount) {
    for (const int extra : {0, 1}) {
        Station s;
        s.lamps[3] = 0;
        rxtest::StartReceive(s, 19);  // Robot 36 b/w, SyncMinCount 11
        const int n = rx::g_decoder.t.SyncMinCount + extra;
        for (int i = 0; i < 20; ++i) Sample(200, 200);
        for (int i = 0; i < n; ++i) Sample(433, 433);
        Sample(200, 300);  // the filtered level falls out of the pulse
        if (extra == 1) {
            EXPECT_EQ(rx::g_decoder.phase, 6) << n;
            EXPECT_EQ(rx::g_decoder.position, rx::g_decoder.t.LineLength - rx::g_decoder.t.RxRestartOffset + 0);
        } else {
            EXPECT_EQ(rx::g_decoder.phase, 1) << n;
        }
        EXPECT_EQ(rx::g_sync.SyncCount, 0);
    }
}

TEST(PulseSync, PhaseCorrectionIsBoundedAndOffWithGainZero) {
    struct Case { uint8_t gain; uint16_t f; uint32_t expected; };
    // (384 - F) x gain, at most one SampleInterval (1034 for Robot 36 b/w).
    for (const Case c : {Case{0, 300, 0}, Case{80, 380, 320}, Case{80, 300, 1034}}) {
        Station s;
        rxtest::StartReceive(s, 19);
        s.modes[19].SyncPhaseGain = c.gain;
        rx::g_decoder.t.SyncPhaseGain = c.gain;
        for (int i = 0; i < 20; ++i) Sample(433, 433);
        const uint32_t before = rx::g_demod.next_sample;
        Sample(200, c.f);
        EXPECT_EQ(rx::g_decoder.phase, 6);
        EXPECT_EQ(rx::g_demod.next_sample - before, c.expected) << int(c.gain) << " " << c.f;
    }
}

TEST(PulseSync, LampSixOrangeOnTheFifthLinePeriodWithoutAPulse) {
    Station s;
    s.lamps[3] = 0;
    s.lamps[6] = 1;
    rxtest::StartReceive(s, 19);
    rxtest::Pump(s);
    s.lamps[6] = 1;
    rx::g_rx_shared.requests.lamp6 = 1;
    const int period = rx::g_decoder.t.LineLength;
    for (int line = 1; line <= 5; ++line) {
        for (int i = 0; i < period; ++i) Sample(200, 200);
        rxtest::Pump(s);
        EXPECT_EQ(s.lamps[6], line < 5 ? 1 : 2) << line;
    }
}

TEST(FlywheelSync, LocksOnTheThirdPulse) {
    Station s;
    rxtest::StartReceive(s, 0);  // Martin M1: 957 elements and 12 ticks per line
    const rx::RxTiming& t = rx::g_decoder.t;
    int pulses = 0;
    int found_at_pulse = 0;
    for (int line = 0; line < 6 && found_at_pulse == 0; ++line) {
        ++pulses;
        for (int i = 0; i < t.SyncTicks + t.RxLineElements && found_at_pulse == 0; ++i) {
            const bool sync = i < t.SyncTicks;
            Sample(sync ? 433 : 250, sync ? 433 : 250);
            if (rx::g_decoder.phase != 1) found_at_pulse = pulses;
        }
    }
    EXPECT_EQ(found_at_pulse, 3);
    EXPECT_EQ(rx::g_decoder.phase, t.RxStartPhase);
    EXPECT_EQ(s.modes[0].RxStartPhase, 4);
}

TEST(VisBytes, EveryModeAndTheTwoBitVariants) {
    Station s;
    rxtest::FillTables(s);
    for (int m = 0; m < 24; ++m) EXPECT_EQ(rx::VisModeForByte(s.vis[m][0]), m) << m;
    // The b/w modes also take the byte with bits 0 and 1, or 0 and 7, flipped.
    for (const int m : {4, 5, 6, 16, 17, 18, 19}) {
        const uint8_t sent = s.vis[m][0];
        EXPECT_EQ(rx::VisModeForByte(static_cast<uint8_t>(sent ^ 0x03)), m) << m;
        EXPECT_EQ(rx::VisModeForByte(static_cast<uint8_t>(sent ^ 0x81)), m) << m;
    }
    // A wrong parity bit alone still names the sent mode; no single wrong data
    // bit does.
    for (int m = 0; m < 24; ++m) {
        EXPECT_EQ(rx::VisModeForByte(static_cast<uint8_t>(s.vis[m][0] ^ 0x80)), m) << m;
        for (int bit = 0; bit < 7; ++bit) {
            const uint8_t flipped = static_cast<uint8_t>(s.vis[m][0] ^ (1u << bit));
            EXPECT_NE(rx::VisModeForByte(flipped), m) << m << " bit " << bit;
        }
    }
    // The parity-flipped forms of the b/w variants are not the sent code: refused.
    for (const uint8_t variant : {uint8_t{17}, uint8_t{147}, uint8_t{129}, uint8_t{3}, uint8_t{135}, uint8_t{5}})
        EXPECT_EQ(rx::VisModeForByte(static_cast<uint8_t>(variant ^ 0x80)), -1) << int(variant);
    EXPECT_EQ(rx::VisModeForByte(0x55), -1);
}

// Runs a header and the start of a picture after it through the edge timer.
struct HeaderRun {
    Station s;
    Feeder f;
    bool ended = false;
    uint8_t entry_phase = 0;
    uint16_t entry_position = 0;
};
HeaderRun* g_run = nullptr;
void WatchingSink() {
    const rx::VisPhase before = rx::g_vis.vis;
    rx::DecodeSample();
    if (g_run != nullptr && !g_run->ended && before == rx::VisPhase::Decoded && rx::g_vis.vis == rx::VisPhase::Idle) {
        g_run->ended = true;
        g_run->entry_phase = rx::g_decoder.phase;
        g_run->entry_position = rx::g_decoder.position;
    }
}

void RunHeader(HeaderRun& run, uint16_t receive_mode, uint8_t vis_byte) {
    rxtest::StartReceive(run.s, receive_mode);
    run.f.station = &run.s;
    g_run = &run;
    rx::g_sample_sink = &WatchingSink;
    run.f.Tone(rxtest::kBlack, 200000);   // some picture before
    rxtest::Header(run.f, vis_byte);
    run.f.Tone(rxtest::kBlack, 120000);   // the picture begins
    rx::g_sample_sink = &rx::DecodeSample;
    g_run = nullptr;
    rxtest::Pump(run.s);
}

TEST(VisHeader, EveryModeAgainstThreeReceiveModes) {
    for (const uint16_t receive : {uint16_t{0}, uint16_t{10}, uint16_t{15}}) {
        for (uint16_t m = 0; m < 24; ++m) {
            HeaderRun run;
            rxtest::FillTables(run.s);
            RunHeader(run, receive, run.s.vis[m][0]);
            EXPECT_TRUE(run.ended) << "receive " << receive << " header " << m;
            EXPECT_EQ(run.s.current_mode, m) << "receive " << receive << " header " << m;
            EXPECT_EQ(run.s.lamps[7], m == receive ? 2 : 3) << "receive " << receive << " header " << m;
            EXPECT_EQ(run.s.vis[m][3], run.entry_phase) << m;
            EXPECT_EQ(run.s.vis[m][4], run.entry_position) << m;
            bool marker = false;
            for (const auto& r : run.s.rows) marker = marker || r.row == rx::kPictureStartMarker;
            EXPECT_TRUE(marker) << m;
        }
    }
}

TEST(VisHeader, WrongParityBitSwitchesToTheModeOfTheCode) {
    for (uint16_t m = 0; m < 24; ++m) {
        HeaderRun run;
        rxtest::FillTables(run.s);
        const uint16_t receive = m == 15 ? 0 : 15;
        RunHeader(run, receive, static_cast<uint8_t>(run.s.vis[m][0] ^ 0x80));
        EXPECT_TRUE(run.ended) << m;
        EXPECT_EQ(run.s.current_mode, m) << m;
        EXPECT_EQ(run.s.lamps[7], 3) << m;
        EXPECT_EQ(run.s.vis[m][3], run.entry_phase) << m;
        EXPECT_EQ(run.s.vis[m][4], run.entry_position) << m;
    }
    // The PD modes' codes likewise, with either parity bit.
    for (int pd = 0; pd < core::kPdModeCount; ++pd)
        for (const uint8_t parity : {uint8_t{0}, uint8_t{0x80}}) {
            HeaderRun run;
            rxtest::FillTables(run.s);
            RunHeader(run, 11, static_cast<uint8_t>(core::PdVisByte(pd) ^ parity));
            EXPECT_EQ(run.s.current_mode, core::PdStationMode(pd)) << pd << " " << int(parity);
            rx::ResetPdReceiver();
        }
}

TEST(VisHeader, OneWrongDataBitNeverSwitchesToTheSentMode) {
    // The mode whose code (either parity) or listed b/w variant a byte is, -1 none.
    const auto named = [](const Station& s, uint8_t byte) {
        const int pd = core::PdModeOfVis(static_cast<uint8_t>(byte & 0x7F));
        if (pd >= 0) return static_cast<int>(core::PdStationMode(pd));
        for (int m = 0; m < 24; ++m) {
            const uint8_t sent = s.vis[m][0];
            const bool bw = (m >= 4 && m <= 6) || (m >= 16 && m <= 19);
            if ((byte & 0x7F) == (sent & 0x7F) || (bw && (byte == (sent ^ 0x03) || byte == (sent ^ 0x81)))) return m;
        }
        return -1;
    };
    int refused = 0;
    for (uint16_t m = 0; m < 24; ++m)
        for (int bit = 0; bit < 7; ++bit) {
            HeaderRun run;
            rxtest::FillTables(run.s);
            const uint16_t receive = m == 15 ? 0 : 15;
            const auto byte = static_cast<uint8_t>(run.s.vis[m][0] ^ (1u << bit));
            const int other = named(run.s, byte);
            RunHeader(run, receive, byte);
            EXPECT_NE(run.s.current_mode, m) << m << " bit " << bit;
            // Where the wrong bit lands on another mode's code that mode is
            // taken (the parity bit cannot tell); anything else switches nothing.
            EXPECT_EQ(run.s.current_mode, other < 0 ? receive : other) << m << " bit " << bit;
            if (other < 0) ++refused;
            rx::ResetPdReceiver();
        }
    EXPECT_EQ(refused, 24 * 7 - 76 - 2);  // 76 land on another design mode's code, 2 on a PD code
    // Robot 12 b/w with its lowest bit wrong (code 7) is no mode.
    HeaderRun run;
    RunHeader(run, 0, 6 ^ 1);
    EXPECT_EQ(run.s.current_mode, 0);
}

TEST(VisHeader, ExtraByteSwitchesAndCurrentModeDoesNot) {
    {
        HeaderRun run;
        RunHeader(run, 0, 17);  // 8 s b/w SC-1 with two bits flipped
        EXPECT_EQ(run.s.current_mode, 4);
        EXPECT_TRUE(rx::g_rx_shared.requests.mode_name_changed);
    }
    {
        // Naming the current mode: no set-up (a changed record field stays), lamp 7 orange.
        HeaderRun run;
        rxtest::StartReceive(run.s, 11);
        rx::g_decoder.t.SyncPhaseGain = 77;
        run.f.station = &run.s;
        run.f.Tone(rxtest::kBlack, 200000);
        rxtest::Header(run.f, run.s.vis[11][0]);
        run.f.Tone(rxtest::kBlack, 40000);
        rxtest::Pump(run.s);
        EXPECT_EQ(run.s.current_mode, 11);
        EXPECT_EQ(rx::g_decoder.t.SyncPhaseGain, 77);
        EXPECT_EQ(run.s.lamps[7], 2);
        EXPECT_FALSE(rx::g_rx_shared.requests.mode_name_changed);
    }
    {
        // VIS detection off: another mode's header restarts the picture, keeps the mode.
        HeaderRun run;
        run.s.option_flags = 0;
        rxtest::FillTables(run.s);
        RunHeader(run, 0, run.s.vis[11][0]);
        EXPECT_EQ(run.s.current_mode, 0);
        EXPECT_EQ(run.s.lamps[7], 2);
        bool marker = false;
        for (const auto& r : run.s.rows) marker = marker || r.row == rx::kPictureStartMarker;
        EXPECT_TRUE(marker);
        EXPECT_EQ(rx::g_decoder.phase, 1);  // NewPicture: searching
    }
}

TEST(VisHeader, BadBitNeverSwitches) {
    HeaderRun run;
    rxtest::StartReceive(run.s, 0);
    run.f.station = &run.s;
    run.f.Tone(rxtest::kBlack, 200000);
    // A header whose bit 3 is 1500 Hz, neither 1100 nor 1300 Hz.
    run.f.Tone(rxtest::kGrey, 650ull * 1100);
    run.f.Tone(rxtest::kSync, 25ull * 1100);
    run.f.Tone(rxtest::kGrey, 650ull * 1100);
    run.f.Tone(rxtest::kSync, 65ull * 1100);
    for (int b = 0; b < 8; ++b) run.f.Tone(b == 3 ? rxtest::kBlack : rxtest::kOne, 65ull * 1100);
    run.f.Tone(rxtest::kSync, 65ull * 1100);
    run.f.Tone(rxtest::kBlack, 40000);
    EXPECT_EQ(run.s.current_mode, 0);
    EXPECT_FALSE(rx::g_rx_shared.requests.mode_name_changed);
}

TEST(VisHeader, LongSteadySyncToneRestartsThePicture) {
    HeaderRun run;
    rxtest::StartReceive(run.s, 0);
    run.f.station = &run.s;
    run.f.Tone(rxtest::kGrey, 650ull * 1100);
    run.f.Tone(rxtest::kSync, 12 * 65ull * 1100);  // 360 ms of 1200 Hz
    run.f.Tone(rxtest::kBlack, 40000);
    rxtest::Pump(run.s);
    EXPECT_EQ(run.s.lamps[7], 1);
    bool marker = false;
    for (const auto& r : run.s.rows) marker = marker || r.row == rx::kPictureStartMarker;
    EXPECT_TRUE(marker);
}

TEST(LinePeriodModes, TableEdges) {
    struct Case { uint16_t n; uint8_t mode; };
    const Case cases[] = {{142, 4}, {143, 16}, {957, 255}, {958, 0}, {977, 0}, {978, 255},
                          {131, 4}, {130, 255}, {1559, 10}, {1560, 255}, {0, 255}, {660, 23}};
    for (const Case& c : cases) EXPECT_EQ(rx::LinePeriodModes(c.n), c.mode) << c.n;
}

// Sync pulses of 12 samples at 1200 Hz every `period` samples, 1770 Hz between
// (a pulse whose window sum falls by 25 x SyncWidth or more in one sample
// after its peak is not seen as past its peak).
void Pulses(int count, int period) {
    for (int p = 0; p < count; ++p)
        for (int i = 0; i < period; ++i) Sample(i < 12 ? 433 : 250, 250);
}

TEST(LinePeriodSearch, SwitchesAfterThreeAgreeingVotes) {
    Station s;
    s.lamps[3] = 1;
    rxtest::StartReceive(s, 24);  // an SC-1 colour mode: the line-period search runs
    ASSERT_EQ(rx::g_decoder.t.ModeType, 2);
    // Each pulse after the first measures its distance from the one before.
    Pulses(2, 920);  // S1, S1 (measured at the next two pulses)
    Pulses(1, 600);  // S2
    Pulses(1, 920);
    EXPECT_EQ(s.current_mode, 24);  // two votes for S1 and one for S2 switch nothing
    Pulses(1, 50);   // the third vote for S1
    EXPECT_EQ(s.current_mode, 11);
    EXPECT_EQ(rx::g_decoder.t.ModeType, 5);
    EXPECT_TRUE(rx::g_rx_shared.requests.mode_name_changed);
    EXPECT_EQ(rx::g_rx_shared.requests.lamp6, 2);
}

TEST(LinePeriodSearch, StartAndStopFromTheOperator) {
    Station s;
    rxtest::StartReceive(s, 11);
    rx::StartLinePeriodSearch();
    EXPECT_EQ(rx::g_decoder.t.ModeType, 2);
    EXPECT_EQ(rx::g_demod.SampleInterval, 1100);
    EXPECT_EQ(rx::g_rx_shared.requests.lamp6, 3);
    EXPECT_EQ(s.current_mode, 11);
    Pulses(3, 640);  // Robot colour 72 s: measured at the second and third pulses
    EXPECT_EQ(s.current_mode, 11);
    EXPECT_EQ(rx::g_line_period.history[0], 23);
    EXPECT_EQ(rx::g_line_period.history[1], 23);
    EXPECT_EQ(rx::g_line_period.history[2], 255);
    rx::StopLinePeriodSearch();
    EXPECT_EQ(rx::g_decoder.t.ModeType, 5);
    EXPECT_EQ(rx::g_demod.SampleInterval, 1044);
    EXPECT_EQ(rx::g_rx_shared.requests.lamp6, 2);
    EXPECT_EQ(rx::g_decoder.phase, 1);
}

}  // namespace

namespace {

TEST(VisHeader, BreakIsNeverTakenForAStartBitAtScottieDxTiming) {
    // At DX's PixelTime the 10 ms break can start a collection whose start bit
    // mixes break and leader; wherever the sample grid falls, the header that
    // follows is decoded and nothing else.
    for (int offset = 0; offset < 20; ++offset) {
        HeaderRun run;
        rxtest::StartReceive(run.s, 15);
        run.f.station = &run.s;
        run.f.Tone(rxtest::kBlack, 100000 + 130ull * static_cast<unsigned>(offset));
        rxtest::Header(run.f, run.s.vis[11][0]);
        run.f.Tone(rxtest::kBlack, 150000);
        rxtest::Pump(run.s);
        EXPECT_EQ(run.s.current_mode, 11) << "offset " << offset;
    }
}

}  // namespace

// Transmissions rebuilt from the station's own element stream: sine tones,
// phase-continuous, each element ending where the sent one ends.
namespace {

struct Element {
    uint16_t tone;  // tone divisor (half-period in clock units)
    uint32_t dur;   // clock units
};
std::vector<Element>* g_elements = nullptr;
void CaptureElement(uint16_t tone, uint32_t dur) { g_elements->push_back({tone, dur}); }

std::vector<Element> SentElements(int mode, int rate) {
    std::vector<Element> out;
    g_elements = &out;
    tx::g_enc.element_hook = CaptureElement;
    core::g_config.live.CurrentMode = static_cast<uint16_t>(mode);
    std::vector<int16_t> none;
    tx::RenderToSamples(rate, none);
    tx::g_enc.element_hook = nullptr;
    g_elements = nullptr;
    return out;
}

// The audio of the elements, followed by its own first 1.3 s (the start of
// the next transmission), so the picture ends as a real one does.
std::vector<float> Synthesise(const std::vector<Element>& els, int rate) {
    std::vector<float> f;
    double phase = 0, end = 0;
    for (const Element& e : els) {
        end += static_cast<double>(e.dur) * rate / platform::kClockUnitsPerSecond;
        const double step = 6.283185307179586 * platform::kClockUnitsPerSecond / (2.0 * e.tone) / rate;
        while (static_cast<double>(f.size()) < end) {
            f.push_back(static_cast<float>(0.5 * std::sin(phase)));
            phase = std::fmod(phase + step, 6.283185307179586);
        }
    }
    const std::size_t next = static_cast<std::size_t>(rate) * 13 / 10;
    for (std::size_t i = 0; i < next && i < f.size(); ++i) f.push_back(f[i]);
    return f;
}

// Index of the VIS start bit's first element: after the break of 25 sync
// elements and the 650 leader elements that follow it.
std::size_t StartBitIndex(const std::vector<Element>& els) {
    for (std::size_t i = 1; i + 25 + 650 < els.size(); ++i) {
        if (els[i - 1].tone != tx::kTone1900 || els[i].tone != tx::kTone1200) continue;
        bool is_break = true;
        for (std::size_t k = 0; k < 25 && is_break; ++k) is_break = els[i + k].tone == tx::kTone1200;
        if (is_break && els[i + 25].tone == tx::kTone1900) return i + 25 + 650;
    }
    return 0;
}

TEST(VisRoundTrip, RobotTwelveBlackAndWhiteWithWrongParityFromThreeStartModes) {
    constexpr int kRate = 11025;
    for (const int start : {0, 11, 22}) {
        SCOPED_TRACE(::testing::Message() << "from " << core::ModeName(start));
        rt::FreshStation();
        rt::PaintTestPicture();
        std::vector<Element> els = SentElements(17, kRate);
        const std::size_t s = StartBitIndex(els);
        ASSERT_GT(s, 0u);
        // Code 6 has even parity: bit 7 goes as 1300 Hz; send it as 1100 Hz (0x86).
        for (std::size_t k = s + 8 * 65; k < s + 9 * 65; ++k) {
            ASSERT_EQ(els[k].tone, tx::kTone1300);
            els[k].tone = tx::kTone1100;
        }
        const std::vector<float> audio = Synthesise(els, kRate);
        rt::Receive(audio, kRate, start, true);
        EXPECT_EQ(core::g_config.live.CurrentMode, 17);
        const rt::Errors e = rt::CompareWindow(17);
        for (int c = 0; c < 3; ++c) EXPECT_LE(e.mae[c], 9.0) << "channel " << c;
        EXPECT_EQ(store::g_stack.stack.count, 1);
        rx::StopReceiver();
    }
}

}  // namespace
