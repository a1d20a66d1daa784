// The transmitter's entry points: T to the configured audio, TxD and PTT;
// and the same transmission rendered into memory or a WAV file with the
// serial lines untouched.
#include "tx/transmit.h"

#include <cstdio>

#include "core/pd_modes.h"
#include "platform/audio_out.h"
#include "platform/clock.h"
#include "platform/key_script.h"
#include "platform/options.h"
#include "platform/serial.h"
#include "tx/encoder.h"
#include "tx/output_stage.h"

namespace tx {
namespace {

bool g_running = false;

bool TxRunning() { return g_running; }
double AudioSeconds() {
    if (!g_running) return -1.0;
    return static_cast<double>(platform::ToneSynthPosition()) / platform::kClockUnitsPerSecond;
}

// The row the station's transmission reached, and the progress hook it chains to.
int g_rows_sent = 0;
int g_rows_total = 256;  // window rows, or a PD mode's transmitted lines
void (*g_outer_progress)(int row) = nullptr;
void CountRow(int row) {
    if (row < g_rows_total) g_rows_sent = row;
    if (g_outer_progress != nullptr) g_outer_progress(row);
}

bool DrainStationAudio() {
    std::string error;
    // A stopped transmission is said, and leaves an earlier --tx-file as it was.
    const bool complete = !g_enc.stopped;
    if (!complete) std::fprintf(stderr, "zumir: transmission stopped after %d of %d lines\n", g_rows_sent, g_rows_total);
    const bool ok = platform::TxAudioClose(complete, &error);
    if (!ok && !error.empty()) std::fprintf(stderr, "zumir: %s\n", error.c_str());
    platform::SerialDrain();
    return ok;
}

bool AppendToVector(void* ctx, const int16_t* s, std::size_t n) {
    auto* v = static_cast<std::vector<int16_t>*>(ctx);
    v->insert(v->end(), s, s + n);
    return true;
}

// One transmission of the current window and mode into sink, with no keys,
// no serial lines and the station's output state left as it was.
bool RenderInto(int rate_hz, platform::ToneSink sink, bool* complete) {
    if (rate_hz < platform::kMinToneRate || rate_hz > platform::kMaxToneRate) return false;
    const OutputState saved_output = g_output;
    const bool saved_keys = g_enc.keys;
    g_output.backend.line_control = nullptr;
    g_output.backend.modem_control = nullptr;
    g_output.rate_hz = rate_hz;
    g_output.sink = sink;
    g_output.force_audible = true;
    g_output.drain = nullptr;
    g_output.stream_ok = true;
    g_enc.keys = false;
    *complete = TransmitCurrentMode();
    const bool ok = g_output.stream_ok;
    g_output = saved_output;
    g_enc.keys = saved_keys;
    return ok;
}

}  // namespace

int TransmitPicture() {
    platform::ToneSynthSetWave(platform::g_options.tx_square ? platform::ToneWave::Square : platform::ToneWave::Sine);
    platform::g_script_probe.tx_running = TxRunning;
    platform::g_script_probe.audio_seconds = AudioSeconds;
    int rate = 48000;
    platform::ToneSink sink{};
    std::string error;
    if (!platform::TxAudioOpen(&rate, &sink, &error)) {
        std::fprintf(stderr, "zumir: %s\n", error.c_str());
        return 0;
    }
    const platform::TxAudioKind kind = platform::TxAudioCurrent();
    platform::SerialSetTxdClock(platform::TxAudioPlayedUnits, kind == platform::TxAudioKind::Device);
    g_output.rate_hz = rate;
    g_output.sink = sink;
    g_output.force_audible = false;
    g_output.drain = DrainStationAudio;
    g_output.stream_ok = true;
    g_enc.keys = true;
    g_enc.allow_ptt = platform::TxAudioKeysRadio();
    g_enc.radio_audible = platform::TxAudioKeysRadio;
    g_running = true;
    g_rows_sent = 0;
    const int pd = core::PdOfMode(core::g_config.live.CurrentMode);
    g_rows_total = pd >= 0 && g_enc.pd < 0 ? core::kPdModes[pd].height / 2 : 256;
    g_outer_progress = g_enc.progress == CountRow ? g_outer_progress : g_enc.progress;
    g_enc.progress = CountRow;
    const bool complete = TransmitCurrentMode();
    g_enc.progress = g_outer_progress;
    g_running = false;
    g_enc.allow_ptt = true;
    g_enc.radio_audible = nullptr;
    return complete ? 1 : 0;
}

bool RenderToSamples(int rate_hz, std::vector<int16_t>& out) {
    out.clear();
    bool complete = false;
    return RenderInto(rate_hz, platform::ToneSink{&out, AppendToVector}, &complete) && complete;
}

bool RenderToWav(const char* path, int rate_hz, std::string& error) {
    if (rate_hz < platform::kMinToneRate || rate_hz > platform::kMaxToneRate) {
        error = "sample rate must be 8000 to 192000 Hz";
        return false;
    }
    platform::WavWriter* w = platform::WavOpen(path, rate_hz, &error);
    if (!w) return false;
    bool complete = false;
    const bool ok = RenderInto(rate_hz, platform::WavSink(w), &complete);
    if (!ok || !complete) {
        std::string why;
        platform::WavClose(w, false, &why);
        if (error.empty()) error = ok ? "transmission stopped" : why.empty() ? "cannot write " + std::string(path) : why;
        return false;
    }
    return platform::WavClose(w, true, &error);
}

}  // namespace tx
