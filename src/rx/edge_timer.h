// Edge-timing demodulator: turns the times of the comparator's edges (channel-0
// counts) and the timer ticks into one sample per picture element, each the
// time-weighted mean half-period converted to a FrequencyValue, plus its
// smoothed FilteredValue (and the exact mean half-period beside it); hands
// every sample to DecodeSample.
#pragma once

#include <array>
#include <cstdint>

namespace rx {

constexpr uint16_t wrap16(uint32_t v) { return static_cast<uint16_t>(v & 0xFFFFu); }
constexpr uint16_t sub16(uint16_t a, uint16_t b) { return static_cast<uint16_t>(a - b); }
constexpr uint16_t add16(uint16_t a, uint16_t b) { return static_cast<uint16_t>(a + b); }
constexpr uint16_t mul16(uint16_t a, uint16_t b) {
    return static_cast<uint16_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

inline constexpr uint16_t kMinHalfPeriod = 468;
inline constexpr uint16_t kMaxHalfPeriod = 1255;
inline constexpr uint16_t kSilenceHalfPeriod = 627;  // about 1903 Hz

struct DemodState {
    uint32_t previous_edge = 0xFFFFFFFFu;
    uint32_t current_edge = 0xFFFFFFFFu;
    uint32_t next_sample = 0xFFFFFFFFu;
    uint16_t tick_word = 0xFFFF;
    uint8_t half_wrap = 0;
    uint16_t SampleInterval = 1100;
    uint16_t IntervalDivisor = 17;
    uint16_t edge_period = 1335;
    uint16_t weighted_sum = 0;
    uint16_t sample_value = 0;        // FrequencyValue after ConvertSample
    uint16_t W1 = 0, W2 = 1335, W3 = 1335, W4 = 1335;
    uint16_t FilteredValue = 1335;
    uint16_t PeriodOffset = 0;        // of the receive mode
    // The same mean half-period without the 16-bit steps of 8 clock units
    // (the PD modes' short elements rest on one or two half-periods, where
    // those steps cost several levels): the sample's exact sum of overlap
    // times half-period, and the finished sample's mean in 1/256 units.
    uint64_t exact_sum = 0;
    uint32_t exact_period = 0;
};

extern DemodState g_demod;

// Where finished samples go: DecodeSample in the station; a test may divert them.
using SampleSink = void (*)();
extern SampleSink g_sample_sink;

// Entry p - 468 for the half-periods 468..1255.
extern const std::array<uint16_t, 788> FrequencyTable;

void ResetDemodulator();              // the SampleInterval in force is the mode's PixelTime
void EdgeTimer(uint16_t count);       // one comparator edge, with channel 0's latched count
void TickHandler();                   // one timer tick (every 131072 clock units)
void ConvertSample();                 // sample_value: mean half-period -> FrequencyValue, filter
void ArmReceiveHardware();            // decoder reset with the demodulator
void DisarmReceiveHardware();

}  // namespace rx
