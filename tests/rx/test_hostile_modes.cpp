// Mode records with odd values run through the whole receive chain: every
// element lasts at least one clock unit, no buffer is written outside, and
// the work per edge stays bounded.
#include <gtest/gtest.h>

#include "rx_fixture.h"

namespace {

uint64_t g_samples = 0;
// Takes the place of the normal sample sink and passes each sample on to DecodeSample, so decoding
// runs as usual while the count grows. A failed ASSERT returns from this function only; the feed
// that called it goes on.
void Counting() {
    ++g_samples;
    rx::DecodeSample();
    const unsigned bpp = 3;
    // The bound is 320 pixels of 3 bytes, 960; a position equal to it passes, being one past the
    // last byte.
    ASSERT_LE(rx::g_rx_shared.ring.write_pos, 320 * bpp);
    // With at least one unit between samples, there cannot be more samples than clock units, which
    // the count after the feed relies on.
    ASSERT_GE(rx::g_demod.SampleInterval, 1);
}

struct Odd {
    const char* what;
    void (*change)(core::ModeRecord&);
};

TEST(HostileModes, NoRecordLoopsDividesByZeroOrWritesOutside) {
    const Odd cases[] = {
        {"zero times", [](core::ModeRecord& m) { m.PixelTime = 0; m.TickTime = 0; m.PixelSplit = 0; }},
        {"tiny times", [](core::ModeRecord& m) { m.PixelTime = 1; m.TickTime = 1; }},
        {"huge times", [](core::ModeRecord& m) { m.PixelTime = 65535; m.TickTime = 65535; }},
        {"no pixels", [](core::ModeRecord& m) { m.LastPixel = 0; m.SyncTicks = 0; }},
        {"too many pixels", [](core::ModeRecord& m) { m.LastPixel = 65535; m.PixelSplit = 1000; }},
        {"odd start", [](core::ModeRecord& m) { m.RxStartPosition = 65535; m.RxStartPhase = 200; }},
        {"odd restart", [](core::ModeRecord& m) { m.RxRestartOffset = 255; m.SyncTicks = 1; }},
        {"window", [](core::ModeRecord& m) { m.SyncWidth = 0; m.RxLineElements = 0; }},
        {"wide window", [](core::ModeRecord& m) { m.SyncWidth = 255; m.RxLineElements = 65535; }},
        {"type 0", [](core::ModeRecord& m) { m.ModeType = 0; }},
        {"type 9", [](core::ModeRecord& m) { m.ModeType = 9; }},
        {"type 2", [](core::ModeRecord& m) { m.ModeType = 2; m.SyncWidth = 200; }},
        {"type 6 no separator", [](core::ModeRecord& m) { m.ModeType = 6; m.SeparatorTicks = 0; m.LineCount = 0; }},
        {"type 7 odd start", [](core::ModeRecord& m) { m.ModeType = 7; m.RxStartPosition = 1; m.SeparatorTicks = 255; }},
        {"type 3 odd start", [](core::ModeRecord& m) { m.ModeType = 3; m.HalfChroma = 1; m.DoubleGreen = 1; m.RxStartPosition = 317; }},
        {"type 5 offsets", [](core::ModeRecord& m) { m.ModeType = 5; m.PeriodOffset = 255; m.SyncPhaseGain = 255; }},
    };
    for (const Odd& c : cases) {
        // Each of the 16 changes meets three base modes, 48 runs, with a new station each time so
        // that no change carries over.
        for (const uint16_t base : {uint16_t{0}, uint16_t{20}, uint16_t{4}}) {
            rxtest::Station s;
            s.lamps[3] = base == 4 ? 0 : 1;
            rxtest::FillTables(s);
            rxtest::StartReceive(s, base);
            // The receiver was started on the unchanged record, so the set-up is run again after
            // the change and the decoder reset before any signal arrives.
            c.change(s.modes[base]);
            rx::SetupReceiveMode(base);
            rx::ResetDecoder();
            rx::g_sample_sink = &Counting;
            g_samples = 0;
            rxtest::Feeder f;
            f.station = &s;
            // Leader, header-like tones, sync pulses and picture tones.
            rxtest::Header(f, 0xAC);
            for (int i = 0; i < 40; ++i) {
                f.Tone(rxtest::kSync, 12000);
                // The tones step through 520 to 789: i = 7 gives 779, and i = 8 wraps (296 - 270 =
                // 26) to 546.
                f.Tone(static_cast<uint16_t>(520 + (i * 37) % 270), 200000);
            }
            f.Silence(3 * rxtest::kTickUnits);
            // The sink is a global that outlives this run, so the normal one is put back.
            rx::g_sample_sink = &rx::DecodeSample;
            // At most one sample per clock unit, however the record reads.
            EXPECT_LE(g_samples, f.end + rxtest::kTickUnits) << c.what;
            // The record with LastPixel 65535 must come out cut to 319.
            EXPECT_LE(rx::g_decoder.t.LastPixel, 319) << c.what;
            // SyncWidth 0 must be raised, and 200 and 255 brought down to 64 or less.
            EXPECT_GE(rx::g_decoder.t.SyncWidth, 1) << c.what;
            EXPECT_LE(rx::g_decoder.t.SyncWidth, 64) << c.what;
        }
    }
}

}  // namespace
