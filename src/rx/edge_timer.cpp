// Edge-timing demodulator: EdgeTimer and TickHandler over the falling 32-bit
// EdgeClock (tick word, half-wrap flag, latched count), the FrequencyTable and
// the smoothing filter. All arithmetic is 16- or 32-bit unsigned with the
// wrap-arounds made explicit.
#include "rx/edge_timer.h"

#include <algorithm>

#include "rx/decoder.h"

namespace rx {

// EdgeTimer and TickHandler both advance the same g_demod. Whichever carries the clock past
// next_sample puts a mean half-period in sample_value, runs ConvertSample and calls g_sample_sink
// once per finished sample. MakeLevelTable in the PD path swaps out g_demod and the sink to run a
// private chain, then restores them, so demodulator state kept elsewhere would leak between the
// two.
DemodState g_demod{};
SampleSink g_sample_sink = &DecodeSample;

namespace {

constexpr uint16_t TableEntry(uint32_t p) {
    // round(817.5 - 382720 / p), halves up, is 818 - ceil(382720 / p).
    const uint32_t ceil_q = (382720u + p - 1u) / p;
    // Period 468 gives a ceiling of exactly 818 and so 0. At the other end 1255 gives 818 - 305 =
    // 513, which is capped to 512.
    if (ceil_q >= 818u) return 0;
    const uint32_t v = 818u - ceil_q;
    return static_cast<uint16_t>(v > 512u ? 512u : v);
}

struct FixedEntry {
    uint16_t period;
    uint16_t value;
};
// These values replace the formula's: period 520 would compute to 818 - 736 = 82 but must read 80.
// BuildFrequencyTable writes them after its loop so that they win.
constexpr FixedEntry kFixedEntries[13] = {
    {482, 24},  {520, 80},  {521, 84},  {579, 157}, {661, 239}, {795, 335}, {796, 335},
    {797, 339}, {798, 339}, {964, 421}, {994, 433}, {996, 434}, {999, 435},
};

constexpr std::array<uint16_t, 788> BuildFrequencyTable() {
    std::array<uint16_t, 788> t{};
    for (uint32_t p = kMinHalfPeriod; p <= kMaxHalfPeriod; ++p) t[p - kMinHalfPeriod] = TableEntry(p);
    for (const FixedEntry& e : kFixedEntries) t[e.period - kMinHalfPeriod] = e.value;
    return t;
}

// Zero is read as 1, because the catch-up loops step next_sample by this amount and would never
// end on a step of 0.
uint16_t Interval() { return g_demod.SampleInterval == 0 ? 1 : g_demod.SampleInterval; }
uint16_t Divisor() { return g_demod.IntervalDivisor == 0 ? 1 : g_demod.IntervalDivisor; }

// Keeps the falling times away from zero; differences stay as they were.
void Rebase() {
    // All the times move together and wrap upwards, 0x0003FFFF becoming 0xF003FFFF. tick_word is
    // the high half of a time, so it moves by 0x1000.
    g_demod.previous_edge -= 0x10000000u;
    g_demod.current_edge -= 0x10000000u;
    g_demod.next_sample -= 0x10000000u;
    g_demod.tick_word = sub16(g_demod.tick_word, 0x1000);
}

void StepNextSample() {
    g_demod.next_sample -= Interval();
    if ((g_demod.next_sample >> 16) < 4u) Rebase();
}

void Emit() { g_sample_sink(); }

}  // namespace

const std::array<uint16_t, 788> FrequencyTable = BuildFrequencyTable();

void ResetDemodulator() {
    const uint16_t interval = Interval();
    g_demod.previous_edge = 0xFFFFFFFFu;
    g_demod.current_edge = 0xFFFFFFFFu;
    g_demod.tick_word = 0xFFFF;
    g_demod.half_wrap = 0;
    g_demod.next_sample = 0xFFFFFFFFu - interval;
    // EdgeTimer divides both factors of each product by 8, so a sum is 64 times too small and is
    // divided by interval / 64, for example 1100 / 64 = 17.
    g_demod.IntervalDivisor = static_cast<uint16_t>(interval / 64u);
    if (g_demod.IntervalDivisor == 0) g_demod.IntervalDivisor = 1;
    g_demod.weighted_sum = 0;
    g_demod.exact_sum = 0;
    g_demod.W1 = 0;
    // 1335 is the filter's rest state for a value of 335: W1 gains 667 - 667 = 0, W4 gains 267 -
    // 267 = 0, and the output is 1335 - 1000.
    g_demod.W2 = g_demod.W3 = g_demod.W4 = 1335;
    g_demod.FilteredValue = 1335;
    g_demod.edge_period = 1335;
}

// Replaces the half-period in sample_value with its table value, so the caller must store a new
// half-period before each call.
void ConvertSample() {
    DemodState& d = g_demod;
    uint16_t x = sub16(d.sample_value, d.PeriodOffset);
    if (x >= kMaxHalfPeriod) x = kMaxHalfPeriod;
    else if (x <= kMinHalfPeriod) x = kMinHalfPeriod;
    const uint16_t v = FrequencyTable[x - kMinHalfPeriod];
    d.sample_value = v;
    // W1 goes slightly below zero and wraps; the others stay positive.
    d.W1 = sub16(add16(d.W1, static_cast<uint16_t>((v + 1000u) / 2u)), static_cast<uint16_t>(d.W2 / 2u));
    d.W2 = add16(d.W1, d.W3);
    d.W4 = sub16(add16(d.W4, static_cast<uint16_t>(d.W2 / 5u)), static_cast<uint16_t>(d.W3 / 5u));
    d.W3 = d.W4;
    d.FilteredValue = d.W4 > 1000 ? static_cast<uint16_t>(d.W4 - 1000u) : 0;
}

void EdgeTimer(uint16_t count) {
    DemodState& d = g_demod;
    // A tick spans two wraps of the 16-bit count. half_wrap lowers the high word for edges in the
    // second half, until TickHandler clears it.
    d.current_edge = (static_cast<uint32_t>(sub16(d.tick_word, d.half_wrap)) << 16) | count;
    if ((d.current_edge >> 16) < 4u) Rebase();
    if (d.current_edge > d.previous_edge) {
        // The count passed through zero since the tick.
        d.current_edge -= 0x10000u;
        d.half_wrap = 1;
    }
    const uint32_t span = d.previous_edge - d.current_edge;
    const uint16_t period = span > kMaxHalfPeriod ? kMaxHalfPeriod : static_cast<uint16_t>(span);
    d.edge_period = period;
    d.previous_edge = d.current_edge;
    const uint16_t p8 = static_cast<uint16_t>(period / 8u);

    // Times fall, so a larger value is earlier: this edge still lies inside the running sample.
    if (d.current_edge >= d.next_sample) {
        d.weighted_sum = add16(d.weighted_sum, mul16(p8, p8));
        // Only the part within the sample counts (a span may reach back past
        // the sample's start).
        const int64_t into = static_cast<int64_t>(d.next_sample) + Interval() - static_cast<int64_t>(d.current_edge);
        d.exact_sum += std::min<uint64_t>(span, static_cast<uint64_t>(std::max<int64_t>(into, 0))) * period;
        return;
    }
    const uint16_t saved = d.weighted_sum;
    // The part of the half-period beyond the sample's end opens the next sample. With period 600
    // and 200 units after the end, 75 * 50 goes to the finished sum and 25 * 75 starts the new
    // one.
    uint16_t after = wrap16(d.next_sample - d.current_edge);
    d.weighted_sum = mul16(static_cast<uint16_t>(after / 8u), p8);
    const uint16_t before = sub16(period, after);
    if (before < Interval()) {
        const uint16_t sum = add16(saved, mul16(p8, static_cast<uint16_t>(before / 8u)));
        d.sample_value = static_cast<uint16_t>(sum / Divisor());
    } else {
        // The half-period covers the whole sample. A span longer than the capped period also lands
        // here, as before then wraps to a large number.
        d.sample_value = period;
    }
    // The exact mean: the half-period's part up to the sample's end, over
    // the sample's length (the whole sample when the half-period covers it).
    {
        const uint32_t exact_after = d.next_sample - d.current_edge;
        const uint32_t exact_before = span > exact_after ? span - exact_after : 0;
        const uint64_t sum = d.exact_sum + static_cast<uint64_t>(exact_before) * period;
        d.exact_period = exact_before < Interval() ? static_cast<uint32_t>(std::min<uint64_t>((sum << 8) / Interval(), 0xFFFFFFu))
                                                   : static_cast<uint32_t>(period) << 8;
    }
    ConvertSample();
    Emit();
    // One long span can end several samples. With an interval of 1100 and an edge 2500 units past
    // the boundary, the first sample is sent above and two more here, leaving 300.
    while (d.next_sample - d.current_edge > Interval()) {
        d.sample_value = period;
        d.exact_period = static_cast<uint32_t>(period) << 8;
        ConvertSample();
        StepNextSample();
        Emit();
        after = wrap16(d.next_sample - d.current_edge);
        d.weighted_sum = mul16(static_cast<uint16_t>(after / 8u), p8);
    }
    // Must come before the step, after which next_sample lies at or below current_edge and the
    // difference would wrap.
    d.exact_sum = static_cast<uint64_t>(std::min<uint32_t>(d.next_sample - d.current_edge, span)) * period;
    StepNextSample();
}

void TickHandler() {
    DemodState& d = g_demod;
    d.half_wrap = 0;
    d.tick_word = sub16(d.tick_word, 2);
    d.current_edge = (static_cast<uint32_t>(d.tick_word) << 16) | 0xFFFFu;
    if ((d.current_edge >> 16) < 4u) Rebase();
    // While edges arrive, EdgeTimer keeps next_sample close to the clock, so a lag above 32768
    // units means silence. previous_edge stays at the last real edge.
    if (d.current_edge < d.next_sample - 0x8000u) {
        // Stops with at most one interval outstanding, which the next edge or a later tick
        // completes.
        while (d.next_sample - d.current_edge > Interval()) {
            d.sample_value = kSilenceHalfPeriod;
            d.exact_period = static_cast<uint32_t>(kSilenceHalfPeriod) << 8;
            d.exact_sum = 0;
            ConvertSample();
            StepNextSample();
            Emit();
        }
    }
}

void ArmReceiveHardware() { ResetDecoder(); }

void DisarmReceiveHardware() {}

}  // namespace rx
