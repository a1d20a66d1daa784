// The transmitter's port layer: speaker gate, timer channel 2, the serial
// port's line control (TxD break) and modem control (RTS/DTR) registers,
// all through WritePort, mapped onto the tone synthesiser and serial device
// (or a test backend). Takes divisors and register values; hands on audio.
#pragma once

#include <cstdint>

#include "platform/tone_synth.h"

namespace tx {

inline constexpr uint16_t kPortTimer0 = 0x40;
inline constexpr uint16_t kPortTimer2 = 0x42;
inline constexpr uint16_t kPortTimerControl = 0x43;
inline constexpr uint16_t kPortSpeaker = 0x61;
inline constexpr uint16_t kComBaseTable[8] = {0x3F8, 0x2F8, 0x3E8, 0x2E8, 0x3E0, 0x2E0, 0x2F0, 0x260};

// What the port layer drives: the synthesiser and serial device by default.
struct OutputBackend {
    bool (*start)(uint16_t first_divisor) = nullptr;   // channel 2 restarts at position 0
    void (*load)(uint16_t divisor) = nullptr;          // taken at the next boundary
    uint64_t (*wait_boundary)() = nullptr;             // position of the next boundary
    uint64_t (*position)() = nullptr;                  // clock units since the start
    void (*set_audible)(bool audible) = nullptr;
    bool (*finish)() = nullptr;                        // gate off: end of the stream
    void (*line_control)(int port_index, uint8_t value, uint64_t units) = nullptr;
    void (*modem_control)(int port_index, uint8_t value) = nullptr;
};
OutputBackend DefaultOutputBackend();

struct OutputState {
    OutputBackend backend = DefaultOutputBackend();
    int rate_hz = 48000;                 // stream set-up for the synthesiser
    platform::ToneSink sink{};
    bool force_audible = false;          // render the tone whatever the modulator
    bool (*drain)() = nullptr;           // after the stream ends: wait for playback
    int port_index = 0;                  // DemodulatorPort of this transmission
    uint8_t line_shadow = 0;             // kept for the whole run
    uint16_t current_divisor = 0;        // last loaded into channel 2
    bool txd_toggle = false;
    // WritePort's decoding of the timer ports.
    bool divisor_high_next = false;
    bool restart_pending = false;
    uint8_t divisor_low = 0;
    uint8_t speaker_port = 0;
    bool stream_ok = true;               // the sink took every sample
};
extern OutputState g_output;
void ResetOutputState();  // keeps nothing, not even the shadow

void WritePort(uint16_t port, uint8_t value);
void StartToneOutput();
void LoadToneDivisor(uint16_t d);
void FlipTxdBreak();
void StopToneOutput();
void SetPtt(bool on);

}  // namespace tx
