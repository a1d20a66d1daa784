// The platform options: taken out of argv before the program checks its
// own arguments, read from zumir.conf (key = value lines in the current
// directory) and overridden by the command line; paths made absolute.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// How the transmitter keys the radio: the design's RTS line, the DTR line,
// a CAT command through hamlib, or not at all.
enum class PttMethod : uint8_t { Rts, Dtr, Cat, None };

struct Options {
    bool headless   = false;
    int scale       = 0;  // 0: the largest that fits the screen
    bool fullscreen = false;
    std::string keys;        // key script text
    std::string keys_file;   // absolute path
    std::string screenshot;  // PNG written at exit
    std::string tx_picture;
    std::string tx_file;
    std::string tx_audio;  // playback device name
    bool tx_square = false;  // the timer's square wave instead of the sine
    std::string rx_file;
    bool rx_fast = false;
    std::string rx_audio;  // capture device name
    bool rx_filter      = true;
    bool rx_frequency   = true;  // the noise-robust front end; false: plain zero crossings
    int rx_filter_lo_hz = 1000;
    int rx_filter_hi_hz = 2500;
    std::string rx_dsr;
    bool auto_slant = true;  // each picture measured and, when its clock is off, rendered again straight
    std::array<std::string, 8> com = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3",
                                      "/dev/ttyS4", "/dev/ttyS5", "/dev/ttyS6", "/dev/ttyS7"};
    uint32_t xms_kb                = 65535;
    uint32_t dos_kb                = 560;
    uint8_t vesa_274_bits          = 32;
    std::string camera;  // device path or "test"
    PttMethod ptt = PttMethod::Rts;
    int rig_model = 0;        // hamlib model number; 0: none given
    std::string rig_port;     // device, host:port, or record:FILE (absolute)
    uint32_t rig_speed = 0;   // 0: the rig's own default
    bool help = false;
    bool list_audio  = false;  // --list-audio: the sound devices, then exit
    bool list_serial = false;  // --list-serial: the serial ports, then exit
    bool list_rigs   = false;  // --list-rigs: the rig models hamlib knows, then exit
};

extern Options g_options;
void ResetOptions();

enum class OptionsResult : uint8_t { Ok, Help, UsageError };

// Reads `conf_path` (skipped when it does not exist), then takes every "--"
// option out of argv. `args` receives argv[0] and the remaining arguments in
// order. On UsageError `message` says what is wrong (the conf file's name and
// line for a bad line).
OptionsResult ParseOptions(int argc, char** argv, const std::string& conf_path, Options* options,
                           std::vector<char*>* args, std::string* message);
std::string OptionsHelpText();
// The text of a key file; false with a message when it cannot be read or is
// no plain file of at most 1 MB (a device or a huge file would hang the start).
bool ReadKeyFile(const std::string& path, std::string* text, std::string* error);
// Convenience for main(): parses with "zumir.conf" into g_options, prints the
// help (exit 0) or the usage error (exit 2), and leaves the program's own
// arguments in argc/argv.
void TakePlatformOptions(int* argc, char*** argv);

}  // namespace platform
