// Transmit audio: the SDL playback device paced by the device (about a
// quarter second queued), a 16-bit WAV file written under a temporary name
// and renamed when complete, or with no device a pace kept by the monotonic
// clock. Hands a ToneSink to the synthesiser.
#pragma once

#include <cstdint>
#include <string>

#include "platform/tone_synth.h"

namespace platform {

enum class TxAudioKind : uint8_t { None, Device, File, Paced };

// The libsndfile format an output name asks for by its extension: .wav (or
// none, or "-" for standard output) 16-bit WAV, .flac 16-bit FLAC, .ogg or
// .oga Ogg Vorbis; 0 for any other extension.
int AudioFileFormat(const std::string& path);

// Audio file sink: mono, in the format of the name (above); "-" writes a WAV
// to standard output when the file is complete.
struct WavWriter;
WavWriter* WavOpen(const char* path, int rate_hz, std::string* error);
bool WavWrite(WavWriter* w, const int16_t* samples, std::size_t count);
// keep true: closes and renames over the path (false with error when the
// file could not be completed); keep false: removes the temporary file.
bool WavClose(WavWriter* w, bool keep, std::string* error);
ToneSink WavSink(WavWriter* w);

// Opens the station's transmit audio as the options say: --tx-file, else the
// playback device (--tx-audio or the default), else the monotonic pace (one
// message on standard error). rate_hz receives the stream's rate.
bool TxAudioOpen(int* rate_hz, ToneSink* sink, std::string* error);
TxAudioKind TxAudioCurrent();
// PTT may be keyed: a real sound output is playing the transmission.
bool TxAudioKeysRadio();
// Clock units of audio that have reached the listener (played, or written).
uint64_t TxAudioPlayedUnits();
// Ends the stream: waits until the queued audio has played (device) or
// completes the file (complete true) or removes it (false).
bool TxAudioClose(bool complete, std::string* error);

}  // namespace platform
