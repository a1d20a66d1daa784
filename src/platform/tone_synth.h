// Timer channel 2 as a synthesiser: a wave whose half period of divisor d
// lasts exactly d clock units, rendered as 16-bit mono samples, each the mean
// of the wave over its interval, streamed to a sink in blocks. The sine wave
// (the default) is the square wave's fundamental: a phase-continuous sine
// with its zero crossings at the half-period boundaries, through a
// linear-phase low-pass (flat to 2.6 kHz, stopped from 3.2 kHz) whose delay is
// taken out; it is made at an inner rate of a quarter (or less) of the render
// rate, each inner sample the mean over its interval with the pass band
// giving the render rate's means, and interpolated up. The square wave is the
// timer's own output.
// Below 44 100 Hz it renders at 48 000 Hz and resamples down with soxr.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Receives rendered samples; false stops the stream (a write failure).
struct ToneSink {
    void* context = nullptr;
    bool (*write)(void* context, const int16_t* samples, std::size_t count) = nullptr;
};

inline constexpr int kMinToneRate = 8000;
inline constexpr int kMaxToneRate = 192000;
inline constexpr int16_t kToneAmplitude = 16384;

enum class ToneWave : uint8_t { Sine, Square };
// The wave of the streams started from now on (kept across streams).
void ToneSynthSetWave(ToneWave wave);
ToneWave ToneSynthWave();

// Starts a stream at audio position 0, at a half-period boundary with the wave
// high; the first half period lasts first_divisor units (0 counts as 65 536).
// audible false renders silence with the timing unchanged. False for a rate
// outside 8000..192000 or when the resampler cannot be made.
bool ToneSynthStart(int rate_hz, ToneSink sink, bool audible, uint16_t first_divisor);
// Divisor for the half period after the one in progress.
void ToneSynthLoad(uint16_t divisor);
// Renders up to the end of the half period in progress and starts the next
// one (with the divisor loaded last); returns the boundary's position.
uint64_t ToneSynthWaitBoundary();
void ToneSynthSetAudible(bool audible);
uint64_t ToneSynthPosition();          // clock units since the stream's start
uint16_t ToneSynthChannel0();          // channel 0's count: 0xFFFF at position 0
bool ToneSynthRunning();
// Renders the samples that have started before the current position, flushes
// the resampler and ends the stream; false when a sink write failed.
bool ToneSynthFinish();
bool ToneSynthFailed();                // a sink write has failed
uint64_t ToneSynthSamplesOut();        // samples handed to the sink so far

}  // namespace platform
