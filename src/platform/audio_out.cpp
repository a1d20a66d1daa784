// Transmit audio sinks over SDL2 and libsndfile, and the monotonic pace used
// when no sound device can be opened.
#include "platform/audio_out.h"
#include "platform/notices.h"

#include <SDL.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/dosfs.h"
#include "platform/keyboard.h"
#include "platform/options.h"

// The sound device belongs to the station; zumir-tx writes files only. Weak
// references let the linker leave SDL out of a program that uses nothing
// else of it; there these are null and there is no device (the pace is kept
// by the clock instead).
#pragma weak SDL_InitSubSystem
#pragma weak SDL_GetError
#pragma weak SDL_OpenAudioDevice
#pragma weak SDL_PauseAudioDevice
#pragma weak SDL_CloseAudioDevice
#pragma weak SDL_GetAudioDeviceStatus
#pragma weak SDL_GetQueuedAudioSize
#pragma weak SDL_QueueAudio

namespace platform {

// Takes 16-bit mono samples to an audio file, standard output, the sound device or a clock that
// merely keeps time. WavOpen, WavWrite and WavClose handle one file through libsndfile, which
// calls back into an atomic file or a memory buffer. For a transmission, TxAudioOpen picks the
// file, the device or the clock and returns a matching ToneSink; the state is shared in g_out. Its
// sinks count samples there, and TxAudioPlayedUnits turns the count into a playing position.
// TxAudioClose ends the stream and, for device and clock, first waits for the rest to play.
struct WavWriter {
    SNDFILE* file = nullptr;
    // libsndfile holds this member's address as its user pointer, so the writer must stay where it
    // is until sf_close has returned.
    AtomicFile out;
    std::string path;
    // Once set it stays set: later writes are refused and WavClose discards the output, reporting
    // the text saved in error.
    bool failed = false;
    std::string error;
    // "-": the file is built in memory (a pipe cannot take the header's
    // lengths afterwards) and goes to standard output when complete.
    bool to_stdout = false;
    std::vector<uint8_t> memory;
    // Read and write position in memory; a seek may put it beyond the current size.
    std::size_t memory_at = 0;
};

namespace {

// libsndfile writes through the atomic writer, which keeps the reason of a failure.
sf_count_t VioLength(void* user) {
    struct stat st {};
    return fstat(static_cast<AtomicFile*>(user)->fd, &st) == 0 ? static_cast<sf_count_t>(st.st_size) : -1;
}
sf_count_t VioSeek(sf_count_t offset, int whence, void* user) {
    return static_cast<sf_count_t>(lseek(static_cast<AtomicFile*>(user)->fd, static_cast<off_t>(offset), whence));
}
sf_count_t VioRead(void* ptr, sf_count_t count, void* user) {
    const ssize_t n = read(static_cast<AtomicFile*>(user)->fd, ptr, static_cast<std::size_t>(count));
    // A read error is reported as 0 bytes, since the callback returns a count.
    return n < 0 ? 0 : static_cast<sf_count_t>(n);
}
sf_count_t VioWrite(const void* ptr, sf_count_t count, void* user) {
    // All or nothing: a failed atomic write counts as 0 bytes, which libsndfile sees as a short
    // write.
    return AtomicWrite(static_cast<AtomicFile*>(user), ptr, static_cast<std::size_t>(count)) == kDosOk ? count : 0;
}
sf_count_t VioTell(void* user) {
    return static_cast<sf_count_t>(lseek(static_cast<AtomicFile*>(user)->fd, 0, SEEK_CUR));
}
// The order is that of SF_VIRTUAL_IO: length, seek, read, write, tell. This table expects an
// AtomicFile as user pointer, g_memory_vio a WavWriter; each must be opened with its own kind,
// because the casts are unchecked.
SF_VIRTUAL_IO g_vio = {VioLength, VioSeek, VioRead, VioWrite, VioTell};

WavWriter* Mem(void* user) { return static_cast<WavWriter*>(user); }
sf_count_t MemLength(void* user) { return static_cast<sf_count_t>(Mem(user)->memory.size()); }
sf_count_t MemSeek(sf_count_t offset, int whence, void* user) {
    WavWriter* w = Mem(user);
    const sf_count_t base = whence == SEEK_SET   ? 0
                            : whence == SEEK_CUR ? static_cast<sf_count_t>(w->memory_at)
                                                 : static_cast<sf_count_t>(w->memory.size());
    // A target before the start is refused and the position stays. One past the end is allowed;
    // MemWrite fills the gap with zeros when it grows the buffer.
    if (base + offset < 0) return -1;
    w->memory_at = static_cast<std::size_t>(base + offset);
    return base + offset;
}
sf_count_t MemRead(void* ptr, sf_count_t count, void* user) {
    WavWriter* w = Mem(user);
    if (count <= 0 || w->memory_at >= w->memory.size()) return 0;
    // Cut to what is left: with 100 bytes held and the position at 90, a request for 20 gives 10.
    const std::size_t n = std::min(static_cast<std::size_t>(count), w->memory.size() - w->memory_at);
    std::memcpy(ptr, w->memory.data() + w->memory_at, n);
    w->memory_at += n;
    return static_cast<sf_count_t>(n);
}
sf_count_t MemWrite(const void* ptr, sf_count_t count, void* user) {
    WavWriter* w = Mem(user);
    if (count <= 0) return 0;
    const auto n = static_cast<std::size_t>(count);
    // Grows only when the write passes the end. With 1044 bytes held, 44 bytes written at 0
    // overwrite the start and keep the size, which lets the header be rewritten with its final
    // lengths.
    if (w->memory.size() < w->memory_at + n) w->memory.resize(w->memory_at + n);
    std::memcpy(w->memory.data() + w->memory_at, ptr, n);
    w->memory_at += n;
    return count;
}
sf_count_t MemTell(void* user) { return static_cast<sf_count_t>(Mem(user)->memory_at); }
SF_VIRTUAL_IO g_memory_vio = {MemLength, MemSeek, MemRead, MemWrite, MemTell};

bool WriteAllToStdout(const std::vector<uint8_t>& bytes, std::string* error) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A pipe may take part of the data, so the loop goes on from the bytes accepted so far; an
        // interrupted call is repeated.
        const ssize_t n = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (error) *error = std::string("write error on standard output: ") + std::strerror(errno);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// Chooses the format by extension in any letter case; 0 means an unsupported one. A dot before the
// last slash belongs to a directory, so "out.d/tone" is written as WAV, while "tone." has an empty
// extension and gives 0.
int AudioFileFormat(const std::string& path) {
    if (path == "-") return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return SF_FORMAT_WAV | SF_FORMAT_PCM_16;  // no extension: WAV
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "wav") return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    if (ext == "flac") return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    if (ext == "ogg" || ext == "oga") return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    return 0;
}

// The caller owns the result and gives it up through WavClose. On failure everything opened so far
// is released and null is returned. The error pointer must not be null here, whereas WavClose
// accepts null.
WavWriter* WavOpen(const char* path, int rate_hz, std::string* error) {
    const int format = AudioFileFormat(path);
    if (format == 0) {
        *error = std::string(path) + ": not an audio file name (.wav, .flac or .ogg, or - for standard output)";
        return nullptr;
    }
    auto* w = new WavWriter;
    w->path = path;
    if (w->path == "-") {
        w->to_stdout = true;
        w->path = "standard output";
        SF_INFO info{};
        info.samplerate = rate_hz;
        info.channels = 1;
        info.format = format;
        w->file = sf_open_virtual(&g_memory_vio, SFM_WRITE, &info, w);
        if (!w->file) {
            *error = std::string("cannot write WAV audio: ") + sf_strerror(nullptr);
            delete w;
            return nullptr;
        }
        return w;
    }
    if (AtomicBegin(&w->out, path) != kDosOk) {
        *error = DosWriteErrorText(w->path);
        delete w;
        return nullptr;
    }
    SF_INFO info{};
    info.samplerate = rate_hz;
    info.channels = 1;
    info.format = format;
    w->file = sf_open_virtual(&g_vio, SFM_WRITE, &info, &w->out);
    if (!w->file) {
        *error = std::string("cannot write ") + w->path + ": " + sf_strerror(nullptr);
        // The atomic file is already begun at this point, so it has to be abandoned before its
        // owner is deleted.
        AtomicAbort(&w->out);
        delete w;
        return nullptr;
    }
    return w;
}

bool WavWrite(WavWriter* w, const int16_t* samples, std::size_t count) {
    if (!w || w->failed) return false;
    const auto n = static_cast<sf_count_t>(count);
    if (sf_write_short(w->file, samples, n) != n) {
        w->failed = true;
        // The text is taken at the moment of failure, before later file calls can change the
        // reason; WavClose hands it on.
        w->error = DosWriteErrorText(w->path);
        return false;
    }
    return true;
}

// Frees the writer whatever happens and returns true only for output that was both wanted and
// completed. Dropping it with keep false therefore returns false even without an error. The first
// error found is the one reported.
bool WavClose(WavWriter* w, bool keep, std::string* error) {
    if (!w) return false;
    bool ok = !w->failed;
    if (!ok && error) *error = w->error;
    if (w->to_stdout) {
        // sf_close stands first in the condition so that it runs even after an earlier failure. It
        // also completes the header in memory, so the bytes can go out only afterwards.
        if (sf_close(w->file) != 0 && ok) {
            ok = false;
            if (error) *error = "cannot complete the WAV audio";
        }
        if (keep && ok) ok = WriteAllToStdout(w->memory, error);
        delete w;
        return ok && keep;
    }
    if ((sf_close(w->file) != 0 || w->out.failed) && ok) {
        ok = false;
        if (error) *error = DosWriteErrorText(w->path);
    }
    if (keep && ok) {
        // Committed after sf_close, when libsndfile has written its last bytes through the
        // callbacks.
        if (AtomicCommit(&w->out) != kDosOk) {
            ok = false;
            if (error) *error = DosWriteErrorText(w->out.target_path);
        }
    } else {
        AtomicAbort(&w->out);
    }
    delete w;
    return ok && keep;
}

namespace {

bool WavSinkWrite(void* ctx, const int16_t* s, std::size_t n) {
    return WavWrite(static_cast<WavWriter*>(ctx), s, n);
}

constexpr int kDeviceRate = 48000;

// One stream at a time is described here. sdl_audio_up and no_device_said outlast a stream, so SDL
// audio is started once and the missing device is told on stderr once.
struct TxAudioState {
    TxAudioKind kind = TxAudioKind::None;
    int rate = kDeviceRate;
    WavWriter* wav = nullptr;
    SDL_AudioDeviceID device = 0;
    bool sdl_audio_up = false;
    bool no_device_said = false;
    std::atomic<uint64_t> samples{0};  // handed to the sink; read by the TxD thread
    uint64_t start_units = 0;   // monotonic start of a paced stream
};

TxAudioState g_out;

uint64_t SamplesToUnits(uint64_t n) {
    // Multiplied before dividing to keep fractions of a second: at 48000 Hz, 24000 samples give
    // half of kClockUnitsPerSecond.
    return n * kClockUnitsPerSecond / static_cast<uint64_t>(g_out.rate);
}

bool FileWrite(void* ctx, const int16_t* s, std::size_t n) {
    (void)ctx;
    g_out.samples += n;
    return WavWrite(g_out.wav, s, n);
}

// Keeps the window answering while the transmitter waits on the audio.
void KeepEventsMoving() { (void)KeyAvailable(); }

// Declared ahead because DeviceWrite falls back to it.
bool PacedWrite(void* ctx, const int16_t* s, std::size_t n);

// Waits while more than `bytes` are queued; false when the device stops
// playing or its queue does not move for two seconds (a stuck device).
bool WaitForQueueBelow(uint32_t bytes) {
    uint32_t last = SDL_GetQueuedAudioSize(g_out.device);
    uint64_t moved_at = MonotonicUnits();
    for (;;) {
        const uint32_t queued = SDL_GetQueuedAudioSize(g_out.device);
        // Tested before the device status, so a short queue returns true even if the device has
        // stopped; DeviceWrite checks the status again for that reason.
        if (queued <= bytes) return true;
        if (SDL_GetAudioDeviceStatus(g_out.device) != SDL_AUDIO_PLAYING) return false;
        const uint64_t now = MonotonicUnits();
        // Only a falling queue counts as movement and restarts the two seconds.
        if (queued < last) {
            last = queued;
            moved_at = now;
        } else if (now - moved_at > 2ull * kClockUnitsPerSecond) {
            return false;
        }
        KeepEventsMoving();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The device went away mid-transmission: say so once and keep the pace by
// the clock from where playback stood.
void LoseDevice() {
    std::fprintf(stderr, "zumir: the sound output stopped (%s); going on without sound and without PTT\n",
                 SDL_GetError());
    NoteDeviceProblem(" NO TX AUDIO");
    SDL_CloseAudioDevice(g_out.device);
    g_out.device = 0;
    // Puts the start back by the length of all samples counted, so elapsed and written time agree
    // at the switch. After 96000 samples the start lies two seconds before now.
    g_out.start_units = MonotonicUnits() - SamplesToUnits(g_out.samples);
    g_out.kind = TxAudioKind::Paced;
}

bool DeviceWrite(void* ctx, const int16_t* s, std::size_t n) {
    // The transmitter keeps this function as its sink after the device is lost, so later blocks
    // are redirected here.
    if (g_out.kind == TxAudioKind::Paced) return PacedWrite(ctx, s, n);
    // At 48000 Hz this is 12000 samples or 24000 bytes. The new block is queued on top of it.
    const uint32_t limit = static_cast<uint32_t>(g_out.rate / 4) * 2u;  // bytes of 0.25 s
    if (!WaitForQueueBelow(limit)) {
        LoseDevice();
        return PacedWrite(ctx, s, n);
    }
    if (SDL_GetAudioDeviceStatus(g_out.device) != SDL_AUDIO_PLAYING ||
        SDL_QueueAudio(g_out.device, s, static_cast<uint32_t>(n * 2)) != 0) {
        LoseDevice();
        return PacedWrite(ctx, s, n);
    }
    // Counted after queueing succeeded; on the loss paths PacedWrite counts the block instead, so
    // it is added once.
    g_out.samples += n;
    return true;
}

bool PacedWrite(void* ctx, const int16_t* s, std::size_t n) {
    (void)ctx;
    (void)s;
    g_out.samples += n;
    const uint64_t ahead_limit = kClockUnitsPerSecond / 4;
    for (;;) {
        const uint64_t elapsed = MonotonicUnits() - g_out.start_units;
        const uint64_t written = SamplesToUnits(g_out.samples);
        // Returns while up to a quarter second ahead, much as the device queue allows. With 48000
        // samples written it waits until 0.75 seconds have passed.
        if (written <= elapsed + ahead_limit) break;
        KeepEventsMoving();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool OpenDevice() {
    if (!SDL_InitSubSystem) return false;  // no sound system in this program
    if (!g_out.sdl_audio_up) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        g_out.sdl_audio_up = true;
    }
    SDL_AudioSpec want{};
    SDL_AudioSpec have{};
    want.freq = kDeviceRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 1024;
    const char* name = g_options.tx_audio.empty() ? nullptr : g_options.tx_audio.c_str();
    // The final 0 allows no change of format, so SDL converts if the hardware differs and the
    // samples can be queued as 16-bit mono at 48000 Hz.
    g_out.device = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
    if (g_out.device == 0) return false;
    // SDL opens a device paused; without this the queue would not drain.
    SDL_PauseAudioDevice(g_out.device, 0);
    return true;
}

}  // namespace

ToneSink WavSink(WavWriter* w) { return ToneSink{w, WavSinkWrite}; }

// Tries the file, then the device, then the clock. Only a file that cannot be opened gives false;
// a missing device still lets the transmission run in time.
bool TxAudioOpen(int* rate_hz, ToneSink* sink, std::string* error) {
    g_out.samples = 0;
    g_out.rate = kDeviceRate;
    *rate_hz = kDeviceRate;
    if (!g_options.tx_file.empty()) {
        g_out.wav = WavOpen(g_options.tx_file.c_str(), kDeviceRate, error);
        if (!g_out.wav) return false;
        g_out.kind = TxAudioKind::File;
        *sink = ToneSink{nullptr, FileWrite};
        return true;
    }
    if (OpenDevice()) {
        g_out.kind = TxAudioKind::Device;
        *sink = ToneSink{nullptr, DeviceWrite};
        return true;
    }
    if (!g_out.no_device_said) {
        std::fprintf(stderr, "zumir: no sound output (%s); transmitting without sound and without PTT\n",
                     SDL_GetError());
        g_out.no_device_said = true;
    }
    NoteDeviceProblem(" NO TX AUDIO");  // each time: the Tx lamp lights with nothing going out
    g_out.kind = TxAudioKind::Paced;
    g_out.start_units = MonotonicUnits();
    *sink = ToneSink{nullptr, PacedWrite};
    return true;
}

TxAudioKind TxAudioCurrent() { return g_out.kind; }

// Becomes false in mid-transmission when LoseDevice changes the kind to Paced.
bool TxAudioKeysRadio() { return g_out.kind == TxAudioKind::Device || g_out.kind == TxAudioKind::File; }

uint64_t TxAudioPlayedUnits() {
    switch (g_out.kind) {
        case TxAudioKind::Device: {
            // Queued bytes become samples at two bytes each. With 48000 samples handed over and
            // 24000 bytes queued, 36000 have left the queue, or 0.75 seconds.
            const uint64_t queued = SDL_GetQueuedAudioSize(g_out.device) / 2u;
            return SamplesToUnits(g_out.samples > queued ? g_out.samples - queued : 0);
        }
        case TxAudioKind::Paced: {
            const uint64_t elapsed = MonotonicUnits() - g_out.start_units;
            const uint64_t written = SamplesToUnits(g_out.samples);
            // Limited to what was written, so the position does not run on when the transmitter
            // stops supplying samples.
            return elapsed < written ? elapsed : written;
        }
        case TxAudioKind::File: return SamplesToUnits(g_out.samples);
        case TxAudioKind::None: break;
    }
    return 0;
}

// The complete flag matters for a file alone, deciding whether it is kept. A device or the clock
// is waited for in either case.
bool TxAudioClose(bool complete, std::string* error) {
    bool ok = true;
    switch (g_out.kind) {
        case TxAudioKind::File:
            ok = WavClose(g_out.wav, complete, error);
            // WavClose returns false for a discarded file, but here the discard was asked for and
            // counts as success.
            if (!complete) ok = true;
            g_out.wav = nullptr;
            break;
        case TxAudioKind::Device:
            WaitForQueueBelow(0);  // PTT is released only after the queue has played
            SDL_CloseAudioDevice(g_out.device);
            g_out.device = 0;
            break;
        case TxAudioKind::Paced:
            while (TxAudioPlayedUnits() < SamplesToUnits(g_out.samples)) {
                KeepEventsMoving();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            break;
        case TxAudioKind::None: break;
    }
    g_out.kind = TxAudioKind::None;
    return ok;
}

}  // namespace platform
