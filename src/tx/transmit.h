// The transmitter's entry points: the T command's transmission of the
// TX-window in the current mode to the configured output stage, and the same
// transmission rendered into memory or into a WAV file for tests and tools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tx {

// Sends the TX-window in core::g_config.live.CurrentMode to the output stage
// (sound output, TxD, PTT) and returns when it is sent or a key stopped it;
// in a PD mode the window is stretched to the mode's picture size.
// Returns 1 when the picture was sent to its end, 0 when it was stopped.
int TransmitPicture();

// The same transmission of the current TX-window and mode, 16-bit mono at
// rate_hz (8000..192000), into memory: no keys, no PTT, no TxD. The header
// strip is drawn into the TX-window as T draws it.
bool RenderToSamples(int rate_hz, std::vector<int16_t>& out);

// As RenderToSamples, into a 16-bit WAV file written under a temporary name
// and renamed over path only when complete. On failure error holds the reason
// and no file is left at path.
bool RenderToWav(const char* path, int rate_hz, std::string& error);

}  // namespace tx
