// Receive audio from files (libsndfile) and the capture device (SDL2).
#include "platform/audio_in.h"

#include <SDL.h>
#include <sndfile.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

// The capture device belongs to the station; zumir-rx reads files only. Weak
// references let the linker leave SDL (and the score of libraries it loads
// at start-up) out of a program that uses nothing else of it; there these
// functions are null and there is no capture device.
#pragma weak SDL_WasInit
#pragma weak SDL_InitSubSystem
#pragma weak SDL_GetError
#pragma weak SDL_OpenAudioDevice
#pragma weak SDL_PauseAudioDevice
#pragma weak SDL_CloseAudioDevice
#pragma weak SDL_GetAudioDeviceStatus
#pragma weak SDL_DequeueAudio

namespace platform {

struct AudioInput {
    SNDFILE* file = nullptr;
    SDL_AudioDeviceID device = 0;
    int rate_hz = 0;
    int channels = 1;
    int64_t frames = -1;
    bool pcm16 = false;               // 16-bit samples: read as integers, scaled here
    std::vector<float> frame_buffer;  // interleaved frames of a file
    std::vector<int16_t> pcm_buffer;
};

namespace {

// 16-bit samples to -1..1 exactly as libsndfile scales them (s / 32768),
// eight at a time; libsndfile's own conversion costs more than reading the
// file.
long ReadPcm16(AudioInput* in, float* out, std::size_t n) {
    const std::size_t ch = static_cast<std::size_t>(in->channels);
    in->pcm_buffer.resize(n * ch);
    const sf_count_t got = sf_readf_short(in->file, in->pcm_buffer.data(), static_cast<sf_count_t>(n));
    if (got <= 0) return got < 0 ? 0 : static_cast<long>(got);
    const int16_t* p = in->pcm_buffer.data();
    const std::size_t frames = static_cast<std::size_t>(got);
    constexpr float kScale = 1.0f / 32768.0f;
    if (ch == 1) {
        typedef int16_t S8 __attribute__((vector_size(16)));
        typedef float F8 __attribute__((vector_size(32)));
        std::size_t i = 0;
        for (; i + 8 <= frames; i += 8) {
            S8 v;
            std::memcpy(&v, p + i, sizeof v);
            const F8 f = __builtin_convertvector(v, F8) * kScale;
            std::memcpy(out + i, &f, sizeof f);
        }
        for (; i < frames; ++i) out[i] = static_cast<float>(p[i]) * kScale;
    } else {
        for (std::size_t i = 0; i < frames; ++i) out[i] = static_cast<float>(p[i * ch]) * kScale;
    }
    return static_cast<long>(got);
}

// Up to n frames of a file, the first channel of each.
long ReadFileFrames(AudioInput* in, float* out, std::size_t n) {
    if (in->pcm16) return ReadPcm16(in, out, n);
    if (in->channels == 1) return static_cast<long>(sf_readf_float(in->file, out, static_cast<sf_count_t>(n)));
    const std::size_t ch = static_cast<std::size_t>(in->channels);
    in->frame_buffer.resize(n * ch);
    const sf_count_t got = sf_readf_float(in->file, in->frame_buffer.data(), static_cast<sf_count_t>(n));
    for (sf_count_t i = 0; i < got; ++i) out[i] = in->frame_buffer[static_cast<std::size_t>(i) * ch];
    return static_cast<long>(got < 0 ? 0 : got);
}

}  // namespace

AudioInput* OpenAudioFile(const std::string& path, std::string* error) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) {
        if (error) *error = path + ": cannot be read as audio (" + sf_strerror(nullptr) + ")";
        return nullptr;
    }
    if (info.channels < 1 || info.frames <= 0) {
        if (error) *error = path + ": holds no audio samples";
        sf_close(f);
        return nullptr;
    }
    if (info.channels > kMaxInputChannels) {
        if (error) *error = path + ": " + std::to_string(info.channels) + " channels; at most 64 are read";
        sf_close(f);
        return nullptr;
    }
    if (info.samplerate < kMinInputRate || info.samplerate > kMaxInputRate) {
        if (error)
            *error = path + ": sample rate " + std::to_string(info.samplerate) +
                     " Hz is outside 8000 to 384000 Hz";
        sf_close(f);
        return nullptr;
    }
    auto* in = new AudioInput;
    in->file = f;
    in->rate_hz = info.samplerate;
    in->channels = info.channels;
    in->frames = info.frames;
    in->pcm16 = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
    return in;
}

AudioInput* OpenCaptureDevice(const std::string& name, int rate_hz, std::string* error) {
    if (!SDL_OpenAudioDevice) {
        if (error) *error = "no sound system in this program";
        return nullptr;
    }
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        if (error) *error = std::string("no sound system: ") + SDL_GetError();
        return nullptr;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = rate_hz;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = 1024;
    const SDL_AudioDeviceID dev =
        SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 1, &want, &have, 0);
    if (dev == 0) {
        if (error) *error = std::string("no capture device: ") + SDL_GetError();
        return nullptr;
    }
    SDL_PauseAudioDevice(dev, 0);
    auto* in = new AudioInput;
    in->device = dev;
    in->rate_hz = have.freq;
    return in;
}

void CloseAudioInput(AudioInput* in) {
    if (!in) return;
    if (in->file) sf_close(in->file);
    if (in->device) SDL_CloseAudioDevice(in->device);
    delete in;
}

int AudioInputRate(const AudioInput* in) { return in ? in->rate_hz : 0; }
bool AudioInputIsFile(const AudioInput* in) { return in && in->file; }
int64_t AudioInputFrames(const AudioInput* in) { return in ? in->frames : -1; }

long ReadAudioInput(AudioInput* in, float* out, std::size_t n) {
    if (!in || n == 0) return 0;
    if (in->file && in->channels > 1) {
        // Blocks of frames, so the interleaved buffer is small whatever the
        // channel count and the length asked for.
        constexpr std::size_t kBlockFrames = 4096;
        long total = 0;
        while (n > 0) {
            const std::size_t k = n < kBlockFrames ? n : kBlockFrames;
            const long got = ReadFileFrames(in, out, k);
            if (got <= 0) break;
            total += got;
            out += got;
            n -= static_cast<std::size_t>(got);
            if (static_cast<std::size_t>(got) < k) break;
        }
        return total;
    }
    if (in->file) return ReadFileFrames(in, out, n);
    for (int waited = 0; waited < 20; ++waited) {
        if (SDL_GetAudioDeviceStatus(in->device) == SDL_AUDIO_STOPPED) return -1;
        const Uint32 bytes = SDL_DequeueAudio(in->device, out, static_cast<Uint32>(n * sizeof(float)));
        if (bytes) return static_cast<long>(bytes / sizeof(float));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

}  // namespace platform
