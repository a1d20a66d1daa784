// Receive audio: a recording read through libsndfile (WAV, FLAC, OGG; any
// rate; the first channel) or the SDL2 capture device. Hands out samples of
// the first channel in -1..1, in blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

struct AudioInput;  // an open file or device

inline constexpr int kMinInputRate = 8000;
inline constexpr int kMaxInputRate = 384000;
inline constexpr int kMaxInputChannels = 64;

// nullptr with *error set when the file cannot be read as audio, holds no
// samples, or has a rate outside kMinInputRate..kMaxInputRate.
AudioInput* OpenAudioFile(const std::string& path, std::string* error);
// The default capture device (name empty) or the named one, mono.
AudioInput* OpenCaptureDevice(const std::string& name, int rate_hz, std::string* error);
void CloseAudioInput(AudioInput* in);

int AudioInputRate(const AudioInput* in);
bool AudioInputIsFile(const AudioInput* in);
int64_t AudioInputFrames(const AudioInput* in);   // -1 for a device

// Up to n samples. A file: 0 at its end. A device: waits up to about 20 ms
// for samples (0 when none came), -1 when the device is lost.
long ReadAudioInput(AudioInput* in, float* out, std::size_t n);

}  // namespace platform
