// Sync searches, VIS headers and the line-period search: the pulse length
// rule, the flywheel's lock, the VIS byte table, headers of every mode against
// three receive modes, the header restarts, LinePeriodModes and its votes;
// transmissions rebuilt from the station's own elements with a wrong parity
// bit, and Robot 24 b/w as another encoder sends it (short sync, no porch).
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

TEST(PulseSync, ShortPulseTakenOnlyOneLinePeriodAfterThePulseBefore) {
    struct Case { int samples; int early; bool taken; };
    // Robot 24 b/w: SyncMinCount 20; more than 10 samples one line (238669
    // units) after the pulse before, within 1/64 of it, still count.
    const Case cases[] = {{20, 0, true}, {11, 0, true}, {10, 0, false}, {20, 238669 / 32, false},
                          {20, -238669 / 32, false}, {21, 238669 / 32, true}};
    for (const Case c : cases) {
        Station s;
        s.lamps[3] = 0;
        rxtest::StartReceive(s, 18);
        for (int i = 0; i < 20; ++i) Sample(200, 200);
        for (int i = 0; i < 30; ++i) Sample(433, 433);
        Sample(200, 300);
        ASSERT_EQ(rx::g_decoder.phase, 6);
        const uint32_t pulse = static_cast<uint32_t>(c.samples) * rx::g_decoder.t.PixelTime;
        const auto until = static_cast<uint32_t>(238669 - c.early) - pulse;
        while (rx::g_sync.since_pulse + rx::g_demod.SampleInterval / 2 < until) Sample(200, 200);
        ASSERT_EQ(rx::g_decoder.phase, 1);
        for (int i = 0; i < c.samples; ++i) Sample(433, 433);
        Sample(200, 300);
        EXPECT_EQ(rx::g_decoder.phase, c.taken ? 6 : 1) << c.samples << " " << c.early;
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

// Robot 24 b/w as another encoder sends it: the same 100 ms line as a 7 ms
// sync and a 93 ms scan, no porch. Built from the station's own element
// stream: the header as sent, each line's sync ticks one 7 ms tone, the porch
// ticks left out, the scan's elements stretched over 93 ms.
std::vector<Element> ShortSyncRobot24(const std::vector<Element>& ours) {
    const uint32_t tick = core::g_config.block.ModeTable[18].TickTime;
    const auto ms = [](double t) { return static_cast<uint64_t>(t * platform::kClockUnitsPerSecond / 1000.0 + 0.5); };
    const std::size_t header_end = StartBitIndex(ours) + 10 * 65;
    std::vector<Element> out(ours.begin(), ours.begin() + static_cast<std::ptrdiff_t>(header_end));
    std::size_t i = header_end;
    while (i < ours.size()) {
        bool sync = false;
        for (; i < ours.size() && ours[i].dur == tick; ++i) sync = sync || ours[i].tone == tx::kTone1200;
        if (sync) out.push_back({tx::kTone1200, static_cast<uint32_t>(ms(7))});
        std::vector<uint16_t> scan;
        for (; i < ours.size() && ours[i].dur != tick; ++i) scan.push_back(ours[i].tone);
        for (std::size_t k = 0; k < scan.size(); ++k)
            out.push_back({scan[k], static_cast<uint32_t>(ms(93) * (k + 1) / scan.size() - ms(93) * k / scan.size())});
    }
    return out;
}

// Pictures of different kinds for the window (the TX-window's 320 x 256).
void PaintPicture(int kind) {
    const auto clip = [](double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 320; ++x) {
            double r = 0, g = 0, b = 0;
            switch (kind) {
                case 0: {  // flat-colour logo: a white field, a red disc, a blue bar
                    const double dx = x - 160.0, dy = y - 128.0;
                    r = g = b = 255;
                    if (dx * dx + dy * dy < 70.0 * 70.0) r = 230, g = 20, b = 30;
                    if (y > 200 && y < 230 && x > 40 && x < 280) r = 20, g = 40, b = 200;
                    break;
                }
                case 1: {  // fine texture
                    const double v = std::sin(x * 0.7) * std::sin(y * 0.45) + std::sin((x + 2 * y) * 0.13);
                    r = 110 + 60 * v;
                    g = 140 + 55 * std::sin(x * 0.21 + y * 0.05);
                    b = 90 + 50 * std::cos(y * 0.31 - x * 0.02);
                    break;
                }
                case 2: {  // colour bars over a grey wedge
                    static const int bars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                                   {255, 0, 255}, {255, 0, 0},     {0, 0, 255},   {0, 0, 0}};
                    if (y < 170) r = bars[x * 8 / 320][0], g = bars[x * 8 / 320][1], b = bars[x * 8 / 320][2];
                    else r = g = b = (x * 10 / 320) * 255 / 9;
                    break;
                }
                case 3: {  // dark night scene: black, with a few lights
                    r = g = b = 0;
                    if ((x / 40 + y / 32) % 5 == 0 && x % 40 < 6 && y % 32 < 6) r = g = 255, b = 200;
                    break;
                }
                case 4: {  // flat logo on black: a white frame and a yellow block
                    r = g = b = 0;
                    if (x < 12 || x > 307 || y < 12 || y > 243) r = g = b = 255;
                    if (x > 100 && x < 220 && y > 90 && y < 170) r = 250, g = 220, b = 0;
                    break;
                }
                case 5: {  // diagonal stripes about 19 pixels apart
                    r = g = b = 128 + 100 * std::sin((x + y) / 3.0);
                    break;
                }
                case 6:  // the harness's smooth field
                    r = 128 + 100 * std::sin(x / 50.0 + y / 60.0);
                    g = 128 + 100 * std::cos(y / 40.0 + x / 100.0);
                    b = 128 + 100 * std::sin((x - y) / 45.0);
                    break;
                default: {  // soft portrait
                    const double dx = x - 160.0, dy = y - 120.0;
                    const double d = std::sqrt(dx * dx + 1.4 * dy * dy);
                    const double face = d < 80 ? 1.0 : d < 95 ? (95 - d) / 15 : 0.0;
                    r = 60 + y / 3.0 + face * 150;
                    g = 70 + x / 5.0 + face * 100;
                    b = 120 - y / 4.0 + face * 70;
                    break;
                }
            }
            ui::PutPixel(x, 182 + y, clip(r), clip(g), clip(b));
        }
}

uint16_t g_last_row = 0;
void KeepLastRow(rx::PictureEnd why, uint16_t last_row) {
    if (last_row > 200) g_last_row = last_row;
    rt::TakeSnapshot(why, last_row);
}

// Receives the audio from S1 with VIS detection on; the last row of the
// picture that ended (0 for none), the RX-window kept at its end.
uint16_t ReceiveRobot24(const std::vector<float>& audio, int rate) {
    g_last_row = 0;
    rt::BeginReceive(rate, 11, true, true);
    rx::g_picture_hooks.ended = &KeepLastRow;
    rx::FeedReceiver(audio.data(), audio.size());
    rx::EndFeed();
    return g_last_row;
}

// Squared error of received row k against the sent luminance: received row
// k shows sent row RowShift + k, received column c the sent picture (between
// the centres of two sent columns) under the middle of its sample when the
// decoder's scan (LastPixel samples of PixelTime) starts `offset` clock
// units after the sent scan, whose 319 columns last `column` units each.
// Rows of the header strip count nothing. Gives the error sum and count.
std::pair<double, long> RowError(int k, int offset, double column, const std::array<uint8_t, 256>& curve) {
    const core::ModeRecord& m = core::g_config.block.ModeTable[18];
    const int sent_row = rt::RowShift(18) + k;
    if (sent_row < 20 || sent_row > 254) return {0.0, 0};
    const auto level = [&](int x) {
        const uint32_t a = ui::GetPixel(x, 182 + sent_row);
        return curve[static_cast<std::size_t>((3 * rt::Channel(a, 0) + 6 * rt::Channel(a, 1) + rt::Channel(a, 2)) / 10)];
    };
    double sq = 0;
    long n = 0;
    for (int c = 0; c < m.LastPixel; ++c) {
        const double at = (offset + (c + 0.5) * m.PixelTime) / column - 0.5;
        const int x = static_cast<int>(std::floor(at));
        if (x < 0 || x + 1 > 318) continue;
        const double d = level(x) + (at - x) * (level(x + 1) - level(x)) - rt::Channel(rt::WindowAtEnd(k, c), 0);
        sq += d * d;
        ++n;
    }
    return {sq, n};
}

double Psnr(double sq, long n) {
    const double mse = n > 0 ? sq / static_cast<double>(n) : 65025.0;
    return mse > 0 ? 10.0 * std::log10(65025.0 / mse) : 99.0;
}

struct Placement {
    int offset = 0;         // the one start of the scan that fits the whole picture best
    double psnr = 0;        // at that offset
    double row_psnr = 0;    // each row at its own best start within 16 ticks
};

// Each line is placed by its own pulse, whose end moves by a sample or two
// with the tone the scan begins with when no porch follows the sync.
Placement BestPlacement(double column) {
    const core::ModeRecord& m = core::g_config.block.ModeTable[18];
    const std::array<uint8_t, 256> curve = rt::LevelCurve(18);
    const int last = 16 * m.TickTime;
    std::vector<double> total(static_cast<std::size_t>(last / 50 + 1), 0.0);
    double row_sq = 0;
    long n = 0;
    for (int k = 0; k < 256; ++k) {
        double best = 1e300;
        for (int offset = 0; offset <= last; offset += 50) {
            const auto [sq, count] = RowError(k, offset, column, curve);
            total[static_cast<std::size_t>(offset / 50)] += sq;
            if (offset == 0) n += count;
            if (sq < best) best = sq;
        }
        row_sq += best;
    }
    Placement p;
    p.row_psnr = Psnr(row_sq, n);
    for (std::size_t i = 0; i < total.size(); ++i)
        if (Psnr(total[i], n) > p.psnr) p.psnr = Psnr(total[i], n), p.offset = static_cast<int>(i) * 50;
    return p;
}

TEST(ShortSyncRobot24, EveryPictureComesOutWhole) {
    rt::FreshStation();
    const core::ModeRecord m = core::g_config.block.ModeTable[18];
    // Our scan: LastPixel elements of PixelTime, one unit longer from PixelSplit on.
    const double our_column = m.PixelTime + static_cast<double>(m.LastPixel - m.PixelSplit) / m.LastPixel;
    const double short_column = 0.093 * platform::kClockUnitsPerSecond / 319.0;
    for (const int rate : {11025, 48000})
        for (int kind = 0; kind < 8; ++kind) {
            SCOPED_TRACE(::testing::Message() << "picture " << kind << " at " << rate);
            // Our own transmission of the picture: its rows and its quality.
            rt::FreshStation();
            PaintPicture(kind);
            const std::vector<Element> ours = SentElements(18, rate);
            const uint16_t own_rows = ReceiveRobot24(Synthesise(ours, rate), rate);
            ASSERT_GT(own_rows, 200);
            const Placement own = BestPlacement(our_column);
            rx::StopReceiver();

            rt::FreshStation();
            PaintPicture(kind);
            const uint16_t rows = ReceiveRobot24(Synthesise(ShortSyncRobot24(ours), rate), rate);
            EXPECT_EQ(core::g_config.live.CurrentMode, 18);
            EXPECT_EQ(rows, own_rows);
            EXPECT_EQ(store::g_stack.stack.count, 1);
            // The scan starts RxRestartOffset ticks after the sample where the
            // filtered level falls out of the pulse, a few samples into the
            // sent scan: the best placement must lie there, and the picture be
            // as good as our own within the loss of squeezing 93 ms into 88.
            const Placement got = BestPlacement(short_column);
            std::printf("picture %d at %d Hz: %d rows, %.1f dB at %d units, rows placed %.1f dB (our own %.1f, %.1f)\n",
                        kind, rate, rows, got.psnr, got.offset, got.row_psnr, own.psnr, own.row_psnr);
            EXPECT_GE(got.offset, m.RxRestartOffset * m.TickTime);
            EXPECT_LE(got.offset, (m.RxRestartOffset + 8) * m.TickTime);
            EXPECT_GE(got.row_psnr, own.row_psnr - 1.5);
            EXPECT_GE(got.row_psnr, 27.0);
            rx::StopReceiver();
        }
}

}  // namespace
