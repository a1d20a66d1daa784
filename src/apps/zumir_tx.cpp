// zumir-tx: a picture file to an SSTV audio file with the station's own
// encoder. Takes the picture, the mode (number or a ham's name), the rate and
// the header options; fits the picture into the TX-window as the load
// browser does, stamps the header strip as T does, and writes a 16-bit WAV.
// A PD mode sends the picture fitted to the mode's own size, without strip.
#include <CLI/CLI.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/pd_modes.h"
#include "core/state.h"
#include "platform/audio_out.h"
#include "platform/keyboard.h"
#include "platform/signals.h"
#include "platform/tone_synth.h"
#include "store/load_with_kit.h"
#include "tx/encoder.h"
#include "tx/transmit.h"
#include "ui/video.h"

namespace {

// An alias entry is compared with text that has been through Normalise, so a name holding a
// capital, a blank or a dash could not match. Each name must also be unique across the table,
// since the first hit wins.
struct ModeAlias {
    int mode;
    const char* names;  // blank-separated, already normalised
};

// Names a ham would type, normalised: lower case, no blanks, '-', '_', '/', '.'.
constexpr ModeAlias kAliases[] = {
    {0, "m1 martin1 martinm1"}, {1, "m2 martin2 martinm2"}, {2, "m3 martin3 martinm3"},
    {3, "m4 martin4 martinm4"}, {4, "sc18 sc18s sc1bw8 bw8 wraase8"},
    {5, "sc116 sc116s sc1bw16 bw16 wraase16"}, {6, "sc132 sc132s sc1bw32 bw32 wraase32"},
    {7, "sc230 sc230s sc30 wraase30"}, {8, "sc260 sc260s sc60 wraase60"},
    {9, "sc2120 sc2120s sc120 wraase120"}, {10, "sc2180 sc2180s sc180 wraase180"},
    {11, "s1 scottie1 scotties1"}, {12, "s2 scottie2 scotties2"}, {13, "s3 scottie3 scotties3"},
    {14, "s4 scottie4 scotties4"}, {15, "sdx dx scottiedx"}, {16, "r8bw robot8bw r8"},
    {17, "r12bw robot12bw"}, {18, "r24bw robot24bw"}, {19, "r36bw robot36bw"},
    {20, "r12 r12c robot12 robot12c"}, {21, "r24 r24c robot24 robot24c"},
    {22, "r36 r36c robot36 robot36c"}, {23, "r72 r72c robot72 robot72c"},
    {24, "sc124 sc124s sc1c24"}, {25, "sc148 sc148s sc1c48"}, {26, "sc196 sc196s sc1c96"},
};

// Keeps letters and digits and drops everything else, so "SC2-180" and "sc2 180" both become
// "sc2180". Text without a letter or digit gives an empty string.
std::string Normalise(const std::string& s) {
    std::string out;
    for (char ch : s) {
        // The cast matters because isalnum and tolower are undefined for negative char values,
        // which bytes above 127 can be.
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c)) out.push_back(static_cast<char>(std::tolower(c)));
    }
    return out;
}

// The PD modes come after the design's, as kPdBase + 0..6.
constexpr int kPdBase = 100;

// Returns a design mode number, kPdBase plus the PD index, or -1 for no match. The order is PD
// names, then plain numbers, then the alias table, then the names the core itself gives its modes.
int FindMode(const std::string& text) {
    const std::string n = Normalise(text);
    // Without this return, blank text would count as all digits below and std::stol would throw on
    // the empty string.
    if (n.empty()) return -1;
    const int pd = core::PdModeOfName(n.c_str());
    if (pd >= 0) return kPdBase + pd;
    bool digits = true;
    for (char c : n) digits = digits && std::isdigit(static_cast<unsigned char>(c));
    if (digits) {
        // A number is digits only: "-1" is no mode 1.
        if (text.find_first_not_of("0123456789 ") != std::string::npos) return -1;
        // The length limit keeps std::stol far from overflow. "007" gives 7, while "0007" is
        // refused for its four digits.
        const long v = n.size() <= 3 ? std::stol(n) : -1;
        return v >= 0 && v < core::kModeCount ? static_cast<int>(v) : -1;
    }
    for (const ModeAlias& a : kAliases) {
        // The added blank ends the last name as well, so the loop needs no special case for it.
        std::string names = std::string(a.names) + " ";
        // Whole names are compared, never prefixes. For "martin1" in "m1 martin1 martinm1 ", the
        // first pass compares "m1" (at 0, sp 2) and the second compares the seven characters from
        // 3 to 10 and matches.
        for (std::size_t at = 0, sp; (sp = names.find(' ', at)) != std::string::npos; at = sp + 1) {
            if (names.compare(at, sp - at, n) == 0) return a.mode;
        }
    }
    for (int m = 0; m < core::kModeCount; ++m) {
        if (Normalise(core::ModeName(m)) == n) return m;
    }
    return -1;
}

void ListModes() {
    for (const ModeAlias& a : kAliases) {
        std::printf("%2d  %s  %s\n", a.mode, core::ModeName(a.mode), a.names);
    }
    // PD modes are printed without a number because FindMode takes them by name.
    for (int i = 0; i < core::kPdModeCount; ++i) {
        const core::PdMode& m = core::kPdModes[i];
        std::printf("    %s  %s (%d x %d)\n", m.name, m.tool, m.width, m.height);
    }
}

// PrintError puts this name before every message, so it has to be set before the loader can call
// the hook.
std::string g_picture;
void PrintError(const char* message, int, int) {
    std::fprintf(stderr, "zumir-tx: %s: %s\n", g_picture.c_str(), message);
}

bool g_tty = false;
// Starts at -1 so that row 0 counts as a change and is shown.
int g_last_row = -1;
int g_lines = 256;
// Called by the encoder during rendering. A repeated row is skipped, and the carriage return
// rewrites the same terminal line each time.
void ShowProgress(int row) {
    if (!g_tty || row == g_last_row || row >= g_lines) return;
    g_last_row = row;
    std::fprintf(stderr, "\rzumir-tx: line %3d of %d", row, g_lines);
    std::fflush(stderr);
}

bool IsReadableFile(const std::string& path) {
    struct stat st{};
    // Directories, pipes and devices fail the regular-file test even when they can be opened.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), R_OK) == 0;
}

}  // namespace

// Exit status is 0 for success, 2 for a bad command line or an output that is the picture itself,
// and 1 when the configuration, the picture or the rendering fails.
int main(int argc, char** argv) {
    CLI::App app{"zumir-tx: writes a picture as the SSTV audio of one transmission"};
    std::string picture, mode_text, output, callsign, header, config;
    int rate = 48000;
    bool no_gray = false, list = false, have_callsign = false, have_header = false;
    app.add_option("picture", picture, "picture file (BMP, TIFF, GIF, PCX, JPEG, TGA, PNG, WebP, PCD)");
    app.add_option("-m,--mode", mode_text, "required: mode, a number 0-26 or a name (M1, martin1, S1, scottie-dx, robot36, sc2-180, r8bw, pd120 ...)");
    app.add_option("-o,--output", output, "required: audio file to write, WAV, FLAC or OGG by its extension; - writes WAV to standard output");
    app.add_option("--rate", rate, "sample rate in Hz (8000 to 192000)")->check(CLI::Range(8000, 192000));
    app.add_flag("--no-gray", no_gray, "no grey-scale bar (nor header text) in the header strip");
    app.add_flag("--list-modes", list, "list the modes and their names");
    app.add_option("--callsign", callsign, "callsign in the header strip (default: from mode_def.cfg)");
    app.add_option("--header", header, "header text beside the grey-scale bar");
    std::string wave = "sine";
    app.add_option("--tx-wave", wave, "sine (band-limited, the default) or square (the timer's own wave)")
        ->check(CLI::IsMember({"sine", "square"}));
    app.add_option("--config", config, "mode_def.cfg to use (default: the current directory's, else built-in)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 reports --help through an exception too, with exit code 0. Its various error codes
        // are folded into 2.
        return app.exit(e) == 0 ? 0 : 2;
    }
    // Counting the option tells an empty value from an absent one: --callsign "" blanks the
    // callsign, while leaving it out takes the stored one.
    have_callsign = app.count("--callsign") > 0;
    have_header = app.count("--header") > 0;
    // Handled before the check for missing arguments, so --list-modes works alone. That is why the
    // required options are checked by hand and not by the parser.
    if (list) {
        ListModes();
        return 0;
    }
    if (picture.empty() || mode_text.empty() || output.empty()) {
        std::fprintf(stderr, "zumir-tx: usage: zumir-tx PICTURE -m MODE -o OUT.wav|OUT.flac|OUT.ogg|- (see --help)\n");
        return 2;
    }
    if (platform::AudioFileFormat(output) == 0) {
        std::fprintf(stderr, "zumir-tx: %s: write .wav, .flac or .ogg, or - for standard output\n", output.c_str());
        return 2;
    }
    const int mode = FindMode(mode_text);
    if (mode < 0) {
        std::fprintf(stderr, "zumir-tx: unknown mode \"%s\" (see --list-modes)\n", mode_text.c_str());
        return 2;
    }

    core::ResetConfigState();
    core::ResetProgramState();
    if (!core::LoadToolConfiguration(config)) {
        std::fprintf(stderr, "zumir-tx: cannot use the configuration %s\n", config.c_str());
        return 1;
    }
    // Must stay after the configuration is loaded and before the command-line changes to the live
    // settings below.
    core::TakeLiveCopies();
    // Splits the combined number again: 103 gives PD index 3, and a design mode gives -1.
    const int pd = mode >= kPdBase ? mode - kPdBase : -1;
    // A PD mode has no entry among the design modes, so 0 stands in to keep the number in range.
    core::g_config.live.CurrentMode = static_cast<uint16_t>(pd >= 0 ? 0 : mode);
    // The pd test comes first because a PD number such as 103 must not index ModeTable.
    if (pd < 0 && core::g_config.block.ModeTable[mode].ModeType == 2) {
        std::string name = core::ModeName(mode);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        while (!name.empty() && name.front() == ' ') name.erase(name.begin());
        std::fprintf(stderr, "zumir-tx: %s sends only its VIS header in this station, no picture lines\n",
                     name.c_str());
    }
    // Clears one flag bit. Without the option the configured setting stays as loaded.
    if (no_gray) core::g_config.live.OptionFlags &= static_cast<uint16_t>(~core::opt::GrayScale);

    char* call = core::g_program.CurrentCallsign;
    if (have_callsign) {
        std::size_t n = 0;
        for (char ch : callsign) {
            const auto c = static_cast<unsigned char>(ch);
            // At most six characters are kept, so "dl1abcd" becomes "DL1ABC" and the terminator
            // lands at index 6. The buffer therefore needs seven bytes.
            if (n == 6) break;
            call[n++] = static_cast<char>(std::toupper(c));
        }
        call[n] = 0;
    } else {
        core::StoredCallsignTo(call);
    }
    if (have_header) {
        // Longer text is cut to the size of the field and still terminated.
        std::snprintf(core::g_program.HeaderText, sizeof core::g_program.HeaderText, "%s", header.c_str());
    }

    if (!IsReadableFile(picture)) {
        std::fprintf(stderr, "zumir-tx: cannot read the picture %s\n", picture.c_str());
        return 1;
    }
    ui::UseVideoMode(274, 4);
    g_picture = picture;
    store::SetErrorWindowHook(PrintError);  // the error window's text, on standard error
    std::string error;
    // The encoder gets a pointer to this object, so it has to live until RenderToWav has returned.
    tx::PdPicture full;
    if (pd >= 0) {
        // A PD mode sends the picture at the mode's own size.
        full.width  = core::kPdModes[pd].width;
        full.height = core::kPdModes[pd].height;
        if (store::LoadPictureFitted(picture.c_str(), static_cast<uint32_t>(full.width),
                                     static_cast<uint32_t>(full.height), &full.rgb, &error) != 1) {
            PrintError(error.empty() ? "the picture could not be loaded" : error.c_str(), 0, 0);
            return 1;
        }
        tx::g_enc.pd         = pd;
        tx::g_enc.pd_picture = &full;
        // Progress counts pairs of picture lines here: a picture 496 high runs to 248.
        g_lines              = full.height / 2;
    } else if (store::LoadPictureFile(picture.c_str(), 0, &error) != 1) {
        if (error.empty()) PrintError("the picture could not be loaded", 0, 0);
        return 1;
    }

    // Writing the output over the picture itself would lose the picture.
    struct stat in_st {}, out_st {};
    // Device and inode together identify a file, so another spelling, a symbolic link or a hard
    // link to the picture is caught too. An output that does not exist yet makes stat fail and
    // passes.
    if (stat(picture.c_str(), &in_st) == 0 && stat(output.c_str(), &out_st) == 0 && in_st.st_dev == out_st.st_dev &&
        in_st.st_ino == out_st.st_ino) {
        std::fprintf(stderr, "zumir-tx: the output %s is the picture itself\n", output.c_str());
        return 2;
    }
    platform::ToneSynthSetWave(wave == "square" ? platform::ToneWave::Square : platform::ToneWave::Sine);
    platform::InstallSignalHandlers();
    // Progress is shown when standard error is a terminal, which keeps carriage returns out of
    // redirected logs. Modes of type 2 send no picture lines and so show none.
    g_tty = isatty(2) != 0 && (pd >= 0 || core::g_config.block.ModeTable[mode].ModeType != 2);
    tx::g_enc.progress = ShowProgress;
    const bool ok = tx::RenderToWav(output.c_str(), rate, error);
    // Leaves the progress line, so that an error message starts on a line of its own.
    if (g_tty) std::fprintf(stderr, "\n");
    platform::RemoveSignalHandlers();
    if (!ok) {
        // BreakFlag tells a stopped run from a real failure, whose reason is in error.
        std::fprintf(stderr, "zumir-tx: %s\n", platform::BreakFlag.load() ? "stopped; no file written" : error.c_str());
        return 1;
    }
    return 0;
}
