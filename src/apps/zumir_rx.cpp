// zumir-rx: an SSTV recording to picture files with the station's own
// receiver. Reads WAV, FLAC or OGG at any rate (first channel), runs the
// comparator, the receiver and the display pump in one thread as fast as it
// can, and writes every kept picture as PIC_nnnn in the chosen format.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/pd_modes.h"
#include "core/state.h"
#include "platform/audio_in.h"
#include "platform/comparator.h"
#include "platform/dosfs.h"
#include "platform/rx_lock.h"
#include "platform/signals.h"
#include "rx/decoder.h"
#include "rx/edge_timer.h"
#include "rx/pd_decoder.h"
#include "rx/receive_control.h"
#include "rx/rx_state.h"
#include "rx/slant.h"
#include "store/full_picture.h"
#include "store/load_with_kit.h"
#include "store/save.h"
#include "ui/video.h"

namespace {

struct Format {
    const char* name;
    int save_format;
    const char* extension;
};
constexpr Format kFormats[] = {
    {"png", store::kPngFormat, ".png"},
    {"bmp", static_cast<int>(core::SaveFormat::Bmp24), ".bmp"},
    {"tif", static_cast<int>(core::SaveFormat::Tiff24), ".tif"},
    {"jpg", static_cast<int>(core::SaveFormat::JpgMedium), ".jpg"},
    {"cmp", static_cast<int>(core::SaveFormat::CmpMedium), ".cmp"},
};

struct Run {
    std::filesystem::path dir;
    const Format* format = &kFormats[0];
    bool keep_partial = false;
    int next_number = 1;
    double picture_start = 0.0;
    uint16_t picture_mode = 0;  // the mode the picture in progress started in
    int picture_pd = -1;        // its PD mode, -1 a design mode
    int written = 0;
    bool write_failed = false;
    bool tty = false;
    bool header_shown = false;
    // Automatic slant correction: a first pass measures each picture's clock
    // error from its line syncs; the second decodes every picture at its own
    // corrected clock from just before its start.
    bool auto_slant = true;
    bool measuring = false;              // the first pass: nothing written
    struct Found { uint64_t input = 0; double ppm = 0, error = 0; };
    std::vector<Found> found;            // per picture of the first pass
    double next_ppm = 0;                 // found for the picture whose header is coming
    double picture_ppm = 0;              // found for the picture in progress
};
Run g_run;

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Letters and digits only, lower case: "M1 col Martin" -> "m1colmartin".
std::string Squash(const std::string& s) {
    std::string out;
    for (char c : s)
        if (std::isalnum(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A number 0..23, the short name a ham uses (M1, S2, SDX, R36, R8BW, SC2-180 ...) or the mode's name.
int FindMode(const std::string& text) {
    const std::string t = Squash(text);
    if (t.empty()) return -1;
    if (std::all_of(t.begin(), t.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        // A number is digits only: "-1" is no mode 1.
        if (text.find_first_not_of("0123456789 ") != std::string::npos) return -1;
        const int v = std::atoi(t.c_str());
        return v >= 0 && v < 24 && t.size() <= 2 ? v : -1;
    }
    struct Alias { const char* name; int mode; };
    static const Alias aliases[] = {
        {"m1", 0}, {"martin1", 0}, {"m2", 1}, {"martin2", 1}, {"m3", 2}, {"m4", 3},
        {"sc18", 4}, {"sc116", 5}, {"sc132", 6}, {"sc230", 7}, {"sc260", 8}, {"sc2120", 9},
        {"sc2180", 10}, {"s1", 11}, {"scottie1", 11}, {"s2", 12}, {"scottie2", 12}, {"s3", 13},
        {"s4", 14}, {"sdx", 15}, {"scottiedx", 15}, {"r8bw", 16}, {"r12bw", 17}, {"r24bw", 18},
        {"r36bw", 19}, {"r12", 20}, {"robot12", 20}, {"r24", 21}, {"robot24", 21}, {"r36", 22},
        {"robot36", 22}, {"r72", 23}, {"robot72", 23},
    };
    for (const Alias& a : aliases)
        if (t == a.name) return a.mode;
    for (int m = 0; m < 24; ++m)
        if (Squash(core::ModeName(m)) == t) return m;
    return -1;
}

std::string Trimmed(const char* name) {
    std::string s(name);
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The first number past every PIC_nnnn file already in the directory; -1
// with ec set when the directory cannot be read.
int FirstFreeNumber(const std::filesystem::path& dir, std::error_code& ec) {
    int highest = 0;
    std::filesystem::directory_iterator it(dir, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string n = Lower(it->path().filename().string());
        if (n.size() < 8 || n.compare(0, 4, "pic_") != 0) continue;
        bool digits = true;
        for (int i = 4; i < 8; ++i) digits = digits && std::isdigit(static_cast<unsigned char>(n[static_cast<std::size_t>(i)]));
        if (digits) highest = std::max(highest, std::atoi(n.substr(4, 4).c_str()));
    }
    return ec ? -1 : highest + 1;
}

// The output directory, made when missing; false with the system's reason.
// Only the error-code forms: a bad name must not end the program.
bool UseDirectory(const std::string& out_dir, std::filesystem::path* dir, std::string* why) {
    std::error_code ec;
    if (out_dir.empty()) {
        *why = std::make_error_code(std::errc::no_such_file_or_directory).message();
        return false;
    }
    *dir = std::filesystem::absolute(out_dir, ec);
    if (!ec) std::filesystem::create_directories(*dir, ec);
    if (!ec && !std::filesystem::is_directory(*dir, ec) && !ec)
        ec = std::make_error_code(std::errc::not_a_directory);
    if (!ec && access(dir->c_str(), R_OK | W_OK | X_OK) != 0) ec = std::error_code(errno, std::generic_category());
    if (!ec) g_run.next_number = FirstFreeNumber(*dir, ec);
    if (ec) *why = ec.message();
    return !ec;
}

void PrintError(const char* message, int, int) { std::fprintf(stderr, "zumir-rx: %s\n", message); }

void PictureStarted() {
    g_run.picture_start = rx::FeedSeconds();
    platform::InterruptsOff off;
    g_run.picture_mode = rx::LiveCurrentMode();
    g_run.picture_pd = rx::PdReceivingMode();
    if (g_run.measuring) {
        rx::SlantBeginPicture(rx::SlantNow());
        g_run.found.push_back({rx::g_rxc.comparator.input_count, 0.0});
    } else {
        g_run.picture_ppm = g_run.next_ppm;
    }
}

// A PD picture at its full resolution under the next number no file has.
int SavePdPicture(std::filesystem::path* path, char* name, std::size_t size) {
    int width = 0, height = 0, rows = 0;
    std::vector<uint8_t> rgb;
    {
        platform::InterruptsOff off;
        const uint8_t* p = rx::PdPicture(&width, &height, &rows);
        if (p) rgb.assign(p, p + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    }
    if (rgb.empty()) return 0;
    for (; g_run.next_number <= 9999; ++g_run.next_number) {
        std::snprintf(name, size, "PIC_%04d%s", g_run.next_number, g_run.format->extension);
        *path = g_run.dir / name;
        std::error_code ec;
        if (!std::filesystem::exists(*path, ec) && !ec) break;
    }
    if (g_run.next_number > 9999) return 0;
    return store::SaveFullPicture(path->c_str(), g_run.format->save_format, rgb.data(), width, height) ? 1 : 0;
}

void PictureEnded(rx::PictureEnd why, uint16_t last_row) {
    if (g_run.measuring) {
        if (!g_run.found.empty()) {
            g_run.found.back().ppm = rx::SlantPpm();
            g_run.found.back().error = rx::SlantClockError(g_run.found.back().ppm);
        }
        rx::SlantStop();
        return;
    }
    const bool kept = last_row != 0xFFFF && last_row > 200;
    const bool partial = why == rx::PictureEnd::Stop && g_run.keep_partial && last_row != 0xFFFF;
    if (g_run.tty) std::fprintf(stderr, "\r%40s\r", "");
    if (!kept && !partial) {
        if (why == rx::PictureEnd::Stop && last_row != 0xFFFF)
            std::fprintf(stderr, "zumir-rx: picture %d ended after %d of 256 lines: not kept (use --keep-partial)\n",
                         g_run.written + 1, last_row + 1);
        return;
    }
    // The picture's own mode: the next header may have switched the live one.
    const uint16_t mode = g_run.picture_mode;
    // Each name is claimed when written: a file another run wrote meanwhile
    // stays, and this picture takes the next number.
    char name[32];
    std::filesystem::path path;
    int saved = 0;
    const int pd = g_run.picture_pd;
    if (pd >= 0) {
        saved = SavePdPicture(&path, name, sizeof name);
    } else {
        platform::DosClaimNewNames(true);
        for (; g_run.next_number <= 9999; ++g_run.next_number) {
            std::snprintf(name, sizeof name, "PIC_%04d%s", g_run.next_number, g_run.format->extension);
            path = g_run.dir / name;
            saved = store::SavePictureWindow(1, g_run.format->save_format, path.c_str());
            if (saved == 1 || platform::DosLastErrno() != EEXIST) break;
        }
        platform::DosClaimNewNames(false);
    }
    if (g_run.next_number > 9999) {
        std::fprintf(stderr, "zumir-rx: no picture number left in %s\n", g_run.dir.c_str());
        g_run.write_failed = true;
        return;
    }
    if (g_run.written == 0 && !g_run.header_shown) {
        std::printf("%4s  %-15s  %10s  %6s  %s\n", "No", "Mode", "Starts at", "ppm", "File");
        g_run.header_shown = true;
    }
    if (saved != 1) {
        if (pd >= 0) std::fprintf(stderr, "zumir-rx: cannot write %s\n", path.c_str());
        else std::fprintf(stderr, "zumir-rx: %s\n", platform::DosWriteErrorText(path.string()).c_str());
        g_run.write_failed = true;
        return;
    }
    char ppm[16] = "off";
    if (g_run.auto_slant) std::snprintf(ppm, sizeof ppm, "%.1f", g_run.picture_ppm);
    const char* mode_name = pd >= 0 ? core::kPdModes[pd].name : core::ModeName(mode);
    std::printf("%4d  %-15s  %8.1f s  %6s  %s%s\n", g_run.next_number, Trimmed(mode_name).c_str(),
                g_run.picture_start, ppm, name, kept ? "" : "  (partial)");
    std::fflush(stdout);
    ++g_run.next_number;
    ++g_run.written;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"zumir-rx: SSTV pictures out of a recording (WAV, FLAC, OGG)"};
    std::string recording, out_dir = ".", mode_text = "M1", format_text = "png", config, filter_text = "on";
    app.add_option("recording", recording, "the recording (WAV, FLAC, OGG); - reads it from standard input")->required();
    app.add_option("-o,--output", out_dir, "directory for the pictures (default: the current one)");
    app.add_option("-m,--mode", mode_text, "mode to start in: number 0-23 or a name (M1, S1, R36, ...); VIS switches it");
    app.add_option("--format", format_text, "png, bmp, tif, jpg or cmp (default png)");
    app.add_flag("--keep-partial", g_run.keep_partial, "also write the last, unfinished picture");
    app.add_option("--config", config, "mode_def.cfg to use (default: the current directory's, else built-in)");
    app.add_option("--rx-filter", filter_text, "the comparator's band-pass: on, off or LO,HI in Hz");
    bool list = false;
    app.add_flag("--list-modes", list, "list the modes and their names (PD modes are found by their VIS header)");
    std::string front = "frequency", slant = "on";
    app.add_option("--auto-slant", slant, "on (the default): each picture straight at its own measured clock; off")
        ->check(CLI::IsMember({"on", "off"}));
    app.add_option("--rx-front", front, "frequency (noise-robust, the default) or edges (plain zero crossings)")
        ->check(CLI::IsMember({"frequency", "edges"}));
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : 2;  // usage errors: 2, as the other programs
    }

    if (list) {
        for (int m = 0; m < 24; ++m) std::printf("%2d  %s\n", m, core::ModeName(m));
        for (const core::PdMode& m : core::kPdModes)
            std::printf("    %s  %s (%d x %d, found by its VIS header)\n", m.name, m.tool, m.width, m.height);
        return 0;
    }
    const int mode = FindMode(mode_text);
    if (mode < 0 && core::PdModeOfName(mode_text.c_str()) >= 0) {
        std::fprintf(stderr, "zumir-rx: %s pictures are found by their VIS header: start in another mode (-m M1)\n",
                     mode_text.c_str());
        return 2;
    }
    if (mode < 0) {
        std::fprintf(stderr, "zumir-rx: unknown mode \"%s\"\n", mode_text.c_str());
        return 2;
    }
    g_run.format = nullptr;
    for (const Format& f : kFormats)
        if (Lower(format_text) == f.name) g_run.format = &f;
    if (!g_run.format) {
        std::fprintf(stderr, "zumir-rx: unknown format \"%s\" (png, bmp, tif, jpg or cmp)\n", format_text.c_str());
        return 2;
    }
    platform::FilterSetting filter;
    if (!platform::ParseFilterSetting(filter_text, filter)) {
        std::fprintf(stderr, "zumir-rx: --rx-filter takes on, off or LO,HI\n");
        return 2;
    }
    filter.frequency = front == "frequency";
    g_run.auto_slant = slant == "on";

    if (!core::LoadToolConfiguration(config)) {
        std::fprintf(stderr, "zumir-rx: cannot use the configuration %s\n", config.c_str());
        return 1;
    }
    core::TakeLiveCopies();

    std::string error;
    platform::AudioInput* in = platform::OpenAudioFile(recording, &error);
    if (!in) {
        std::fprintf(stderr, "zumir-rx: %s\n", error.c_str());
        return 1;
    }
    std::string why;
    if (!UseDirectory(out_dir, &g_run.dir, &why)) {
        std::fprintf(stderr, "zumir-rx: cannot use %s: %s\n", out_dir.c_str(), why.c_str());
        platform::CloseAudioInput(in);
        return 1;
    }
    g_run.tty = isatty(2) != 0;

    ui::UseVideoMode(274, 4);  // 24-bit: pictures as received, no rounding
    store::SetErrorWindowHook(PrintError);
    core::g_config.live.CurrentMode = static_cast<uint16_t>(mode);
    core::g_config.live.OptionFlags = static_cast<uint16_t>(core::g_config.live.OptionFlags | core::opt::VisDetect);
    const core::LiveSettings start_live = core::g_config.live;
    rx::g_picture_hooks.ended = &PictureEnded;
    rx::g_picture_hooks.started = &PictureStarted;
    rx::SetReceiveDrive(rx::RxDrive::Manual);
    platform::InstallSignalHandlers();

    const int rate = platform::AudioInputRate(in);
    const double total = static_cast<double>(platform::AudioInputFrames(in)) / rate;
    const bool from_file = platform::AudioInputIsFile(in) && recording != "-";
    // The standard input cannot be read twice: the first pass keeps what it
    // read in an unnamed temporary file for the second.
    std::FILE* spool = nullptr;
    if (g_run.auto_slant && !from_file && !(spool = std::tmpfile())) {
        std::fprintf(stderr, "zumir-rx: no temporary file for the second pass (use --auto-slant=off)\n");
        platform::CloseAudioInput(in);
        return 1;
    }
    std::vector<float> block(static_cast<std::size_t>(rate));  // one second
    bool failed = false;
    for (int pass = g_run.auto_slant ? 0 : 1; pass < 2 && !failed; ++pass) {
        g_run.measuring = pass == 0;
        core::g_config.live = start_live;
        if (pass == 1 && g_run.auto_slant) ui::UseVideoMode(274, 4);  // the window as the first pass found it
        g_run.picture_mode = static_cast<uint16_t>(mode);
        rx::SlantReset();
        rx::g_sample_sink = g_run.measuring ? &rx::SlantDecodeSample : &rx::DecodeSample;
        rx::StartReceiver();
        if (!rx::g_rxc.ReceiveActive) {
            std::fprintf(stderr, "zumir-rx: no memory for the receiver\n");
            failed = true;
            break;
        }
        rx::BeginFeed(rate, filter);
        if (pass == 1 && g_run.auto_slant) {
            if (from_file) {
                platform::CloseAudioInput(in);
                in = platform::OpenAudioFile(recording, &error);
                if (!in) {
                    std::fprintf(stderr, "zumir-rx: %s\n", error.c_str());
                    failed = true;
                    break;
                }
            } else if (std::fflush(spool) != 0 || std::fseek(spool, 0, SEEK_SET) != 0) {
                std::fprintf(stderr, "zumir-rx: cannot read back the temporary file\n");
                failed = true;
                break;
            }
        }
        // Each picture's clock from a quarter second before its start (inside
        // its header), so its lines all come in at the corrected one.
        const uint64_t lead = static_cast<uint64_t>(rate) / 4u;
        std::size_t next_found = 0;
        double shown = -10.0;
        for (;;) {
            long got;
            if (pass == 1 && spool) got = static_cast<long>(std::fread(block.data(), sizeof(float), block.size(), spool));
            else got = platform::ReadAudioInput(in, block.data(), block.size());
            if (got <= 0 || platform::BreakFlag.load()) break;
            if (pass == 0 && spool &&
                std::fwrite(block.data(), sizeof(float), static_cast<std::size_t>(got), spool) != static_cast<std::size_t>(got)) {
                std::fprintf(stderr, "zumir-rx: cannot write the temporary file (use --auto-slant=off)\n");
                failed = true;
                break;
            }
            std::size_t done = 0;
            while (done < static_cast<std::size_t>(got)) {
                std::size_t k = static_cast<std::size_t>(got) - done;
                if (pass == 1 && g_run.auto_slant && next_found < g_run.found.size()) {
                    const Run::Found& f = g_run.found[next_found];
                    const uint64_t at = f.input > lead ? f.input - lead : 0;
                    const uint64_t here = rx::g_rxc.comparator.input_count;
                    if (here >= at) {
                        // Within the measurement's precision the clock is taken as right.
                        const double ppm = std::fabs(f.ppm) > rx::kMinSlantCorrectionPpm ? f.ppm : 0.0;
                        platform::ComparatorSetClockScale(rx::g_rxc.comparator, 1.0 + ppm * 1e-6);
                        g_run.next_ppm = f.error;
                        ++next_found;
                        continue;
                    }
                    k = static_cast<std::size_t>(std::min<uint64_t>(k, at - here));
                }
                rx::FeedReceiver(block.data() + done, k);
                done += k;
            }
            const double t = rx::FeedSeconds();
            if (g_run.tty && t - shown >= 5.0) {
                std::fprintf(stderr, "\r%6.1f of %.1f s, %d pictures", t, total, g_run.written);
                shown = t;
            }
        }
        if (!platform::BreakFlag.load() && !failed) rx::EndFeed();
        rx::StopReceiver();  // ends the picture in progress
        if (platform::BreakFlag.load()) break;
    }
    rx::g_sample_sink = &rx::DecodeSample;
    if (spool) std::fclose(spool);
    if (in) platform::CloseAudioInput(in);
    platform::RemoveSignalHandlers();
    if (failed) return 1;
    if (g_run.tty) std::fprintf(stderr, "\r%40s\r", "");
    if (platform::BreakFlag.load()) {
        std::fprintf(stderr, "zumir-rx: stopped\n");
        return 1;
    }
    if (g_run.written == 0 && !g_run.write_failed)
        std::fprintf(stderr, "zumir-rx: no picture found in %s\n",
                     recording == "-" ? "the standard input" : recording.c_str());
    return g_run.write_failed ? 1 : 0;
}
