// The signal scope in the ScopeArea (427, 59)-(632, 143): the frequency
// histogram (kind A) and the line waveform (kind B), set up at receive start
// and by F9, drawn one point per pump run from what the decoder captured
// (rx_state.h ScopeCapture).
#pragma once

#include <cstdint>

#include "rx/rx_state.h"

namespace rx {

struct ScopeDrawState {
    uint8_t shown_bin[kScopeSamples] = {};   // A: the bin each ring slot last added to, 0 none
    uint8_t bin_count[128] = {};              // A: at most 40 each
    uint8_t shown_trace[kScopeColumns] = {};  // B: the point last drawn per column
};

extern ScopeDrawState g_scope;
void ResetScopeState();   // g_scope = ScopeDrawState{}

inline constexpr int kScopeBinLimit = 40;

void ScopeSetupA();       // clears the capture and the histogram, draws the marks and labels
void ScopeSetupB();       // draws the frame, the grid and the labels; column 0
// F9 while receiving, after the scope state stepped: grey area, then the kind of OptionFlags.
void SelectScope();
// The kind from OptionFlags at receive start (no grey fill).
void ScopeFromOptions();
void ScopeUpdate();       // the pump's last step: at most two pixels
void ClearScopeTrace();   // kind B only: erases every shown point
void GreyScopeArea();     // receive stop

}  // namespace rx
