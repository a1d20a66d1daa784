// Slant measurement: where the line syncs fall against the receiver's own
// line clock over a picture, in sample time (the sum of the sample lengths the
// decoder asked for). The line period is the median of the lines' lengths,
// which must agree (a free-running line clock); each run of sync-band
// samples is a pulse at its centroid; the pulses in each line-period window
// give that window's sync position when they agree; a straight line through
// the unwrapped positions (outliers dropped, then fitted again) is the drift,
// and the drift per line period is the audio clock's error.
#pragma once

#include <cstdint>
#include <vector>

namespace rx {

inline constexpr double kMaxSlantPpm = 1000.0;
inline constexpr int kMinSlantPoints = 24;   // line periods with a clear sync
// A picture's line syncs give the clock to a few ppm (their timing depends a
// little on the picture next to them): a smaller error is left alone.
inline constexpr double kMinSlantCorrectionPpm = 5.0;

struct SlantPulse {
    double time = 0;     // centroid, clock units
    double weight = 0;   // samples in the run
};

struct SlantState {
    bool measuring = false;
    double start = 0;              // time the picture started
    double nominal_period = 0;     // the mode's line period, 0: the line clock's own
    double sent_period = 0;        // the mode's line period as sent, 0 unknown
    double reference_period = 0;   // what the syncs were measured against
    double run_sum = 0, run_weight = 0;  // the sync-band run in progress
    int run_samples = 0;
    std::vector<SlantPulse> pulses;  // a picture's worth, at most kMaxPulses
    std::vector<double> spans;       // line lengths, at most kMaxSpans
};

extern SlantState g_slant;

// A fresh measurement for a picture starting at start_units; nominal_period
// (clock units) for a receiver that re-phases each line on its pulse, 0 when
// the lines run free and their median length is the reference.
void SlantBegin(double start_units, double nominal_period = 0);
// A mode's line period as sent, clock units (0 for a mode it does not know).
double SentLinePeriod(uint16_t mode);
// SlantBegin for the receive mode and line clock in force.
void SlantBeginPicture(double start_units);
void SlantStop();                    // no measurement until the next SlantBegin
// One decoder sample ending at time_units; depth > 0 how far it lies into the
// sync band, 0 outside it (a run of such samples is one pulse).
void SlantSample(double time_units, double depth);
// One whole pulse centred at time_units, weight samples long.
void SlantAddPulse(double time_units, double weight);
// One finished line of the receiver's own clock, span_units long.
void SlantLine(double span_units);
// The clock error of the picture so far in ppm (positive: the audio's samples
// last longer than its rate says, so its clock needs that much more per
// sample); 0 when too few clear syncs were seen or the fit is not sound.
// Always within +-kMaxSlantPpm.
double SlantPpm();
void SlantReset();
// The audio clock's own error for a SlantPpm result: against the mode's line
// as sent rather than the receiver's free-running line, which may differ
// from it by a few ppm (what SlantPpm gives is what makes the picture
// straight). The same ppm when the mode's period is not known.
double SlantClockError(double ppm);

// The demodulator's sample sink with the measurement in front of the decoder:
// each sample's end time in sample time, whether its filtered value is in the sync band, each line's length in sample time,
// then DecodeSample.
void SlantDecodeSample();
double SlantNow();   // end of the latest sample in sample time, clock units

}  // namespace rx
