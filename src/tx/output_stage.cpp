// Port operations of the output stage, decoded in WritePort: the speaker
// port's gate and data bits, the channel-2 control word and divisor bytes,
// and the serial registers at base + 3 and base + 4.
#include "tx/output_stage.h"

#include "core/config.h"
#include "platform/serial.h"

namespace tx {
namespace {

// Audibility is taken from bit 1 of the last speaker port value, so the port has to be written
// before the divisor that starts the stream.
bool SynthStart(uint16_t d) {
    const bool audible = g_output.force_audible || (g_output.speaker_port & 0x02) != 0;
    return platform::ToneSynthStart(g_output.rate_hz, g_output.sink, audible, d);
}
// The drain runs even when the synthesiser reports failure; either one failing makes the result
// false.
bool SynthFinish() {
    bool ok = platform::ToneSynthFinish();
    if (g_output.drain && !g_output.drain()) ok = false;
    return ok;
}
uint64_t SynthPosition() { return platform::ToneSynthPosition(); }

// The mask keeps the index inside the eight-entry table, so 9 reads entry 1.
uint16_t PortBase() { return kComBaseTable[g_output.port_index & 7]; }

}  // namespace

OutputBackend DefaultOutputBackend() {
    OutputBackend b;
    b.start = SynthStart;
    b.load = platform::ToneSynthLoad;
    b.wait_boundary = platform::ToneSynthWaitBoundary;
    b.position = SynthPosition;
    b.set_audible = platform::ToneSynthSetAudible;
    b.finish = SynthFinish;
    b.line_control = platform::SerialWriteLineControl;
    b.modem_control = platform::SerialWriteModemControl;
    return b;
}

OutputState g_output;
// This also puts the default backend back, so a caller's own backend, sink or drain must be set
// again afterwards.
void ResetOutputState() { g_output = OutputState{}; }

void WritePort(uint16_t port, uint8_t value) {
    OutputState& o = g_output;
    if (port == kPortSpeaker) {
        // Read before the stored value is overwritten: only a change from 1 to 0 finishes the
        // stream, so a second stop does not finish it twice.
        const bool was_gated = (o.speaker_port & 0x01) != 0;
        o.speaker_port = value;
        const bool gated = (value & 0x01) != 0;
        // The gate going off ends the stream with what has sounded so far.
        if (was_gated && !gated && o.backend.finish) o.stream_ok = o.backend.finish() && o.stream_ok;
        if (o.backend.set_audible) o.backend.set_audible(o.force_audible || (value & 0x02) != 0);
        return;
    }
    if (port == kPortTimerControl) {
        if ((value & 0xC0) == 0x80 && (value & 0x30) == 0x30) {  // channel 2, low then high byte
            o.restart_pending = true;
            // A half-written divisor is dropped, and the next byte counts as the low one.
            o.divisor_high_next = false;
        }
        return;  // latch commands need no action: the synthesiser answers reads directly
    }
    if (port == kPortTimer2) {
        if (!o.divisor_high_next) {
            o.divisor_low = value;
            o.divisor_high_next = true;
            return;
        }
        o.divisor_high_next = false;
        // For 795 (0x031B) the bytes arrive as 0x1B, then 0x03, and join to 0x1B | 0x300.
        const auto d = static_cast<uint16_t>(o.divisor_low | (value << 8));
        o.current_divisor = d;
        // The first full divisor after a control word starts the stream; later ones only change
        // the tone of the running stream.
        if (o.restart_pending) {
            o.restart_pending = false;
            if (o.backend.start && !o.backend.start(d)) o.stream_ok = false;
        } else if (o.backend.load) {
            o.backend.load(d);
        }
        return;
    }
    const uint16_t base = PortBase();
    if (port == base + 3) {
        if (o.backend.line_control) {
            const uint64_t at = o.backend.position ? o.backend.position() : 0;
            o.backend.line_control(o.port_index, value, at);
        }
        return;
    }
    if (port == base + 4) {
        if (o.backend.modem_control) o.backend.modem_control(o.port_index, value);
        return;
    }
}

// The order matters: gate and modulator bits first, then the control word that arms the restart,
// then the divisor that triggers it. The tone resumes with the divisor loaded last.
void StartToneOutput() {
    uint8_t v = static_cast<uint8_t>(g_output.speaker_port & ~0x03u);
    v = static_cast<uint8_t>(v | 0x01u);
    if (core::g_config.live.OptionFlags & core::opt::ModSpeaker) v = static_cast<uint8_t>(v | 0x02u);
    WritePort(kPortSpeaker, v);
    WritePort(kPortTimerControl, 0xB6);
    LoadToneDivisor(g_output.current_divisor);
}

// Low byte first, as WritePort pairs them; nothing reaches the backend until the second write.
void LoadToneDivisor(uint16_t d) {
    WritePort(kPortTimer2, static_cast<uint8_t>(d & 0xFFu));
    WritePort(kPortTimer2, static_cast<uint8_t>(d >> 8));
}

// The shadow supplies the other line control bits, so only the break bit changes and a second call
// restores it.
void FlipTxdBreak() {
    g_output.line_shadow = static_cast<uint8_t>(g_output.line_shadow ^ platform::kLcrBreak);
    WritePort(static_cast<uint16_t>(PortBase() + 3), g_output.line_shadow);
}

// Dropping the gate makes WritePort finish the stream, so this call lasts as long as the backend's
// finish does.
void StopToneOutput() {
    WritePort(kPortSpeaker, static_cast<uint8_t>(g_output.speaker_port & ~0x03u));
}

// The whole register value is replaced: RTS alone when on, DTR alone when off.
void SetPtt(bool on) {
    WritePort(static_cast<uint16_t>(PortBase() + 4), on ? platform::kMcrRts : platform::kMcrDtr);
}

}  // namespace tx
