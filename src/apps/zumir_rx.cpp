// zumir-rx: an SSTV recording to picture files with the station's own
// receiver. Reads WAV, FLAC or OGG at any rate (first channel), runs the
// comparator, the receiver and the display pump as fast as it can (the file
// read and the front end's filters on a second thread), and writes every
// kept picture as PIC_nnnn in the chosen format.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/pd_modes.h"
#include "core/state.h"
#include "platform/audio_in.h"
#include "platform/comparator.h"
#include "platform/dosfs.h"
#include "platform/read_ahead.h"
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
    // Automatic slant correction in one pass: each picture is measured as it
    // comes in at the audio's own clock while the comparator keeps its edges;
    // a picture whose clock is off is decoded again from its header out of
    // the kept edges at the corrected clock before it is saved, so the file
    // is straight from its first line.
    bool auto_slant = true;
    int rate = 48000;
    std::vector<double> kept;            // edges' input indices from a little before the picture in progress
    bool in_picture = false;
    bool kept_lost = false;              // the picture in progress outgrew the kept edges
    double picture_input = 0;            // input index where the picture in progress started
    bool replaying = false;              // the kept edges are going through the receiver again
    bool restarting = false;             // the receiver restarting for that: its ends mean nothing
    bool corrected = false;              // the picture in progress is the one decoded again
    bool replay_due = false;
    bool replay_found = false;           // the replay has come to the picture's header
    bool scale_back = false;             // the corrected picture has ended: the next is measured at 1
    double replay_from = 0, replay_scale = 1.0;
    // The receive mode every 20 ms of the last few seconds: a receiver
    // restarted before a header must be in the mode that heard it (the
    // header's timing is read in that mode's samples).
    struct ModeAt { double input = -1; uint16_t mode = 0; };
    ModeAt modes[160];
    std::size_t mode_next = 0;
    uint16_t header_mode = 0, replay_mode = 0;
    // The picture waiting for its second decoding, its first one's window
    // kept: saved as it was should the second not come to a picture.
    struct Pending {
        bool due = false;
        uint16_t mode = 0;
        double start = 0, ppm = 0;
        std::vector<uint8_t> window;
    } pending;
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

void PrintHeader() {
    if (g_run.header_shown) return;
    std::printf("%4s  %-15s  %10s  %6s  %s\n", "No", "Mode", "Starts at", "ppm", "File");
    g_run.header_shown = true;
}

void PrintPicture(int number, uint16_t mode, int pd, double start, double ppm_value, const std::string& name,
                  bool partial) {
    PrintHeader();
    char ppm[16] = "off";
    if (g_run.auto_slant) std::snprintf(ppm, sizeof ppm, "%.1f", ppm_value);
    const char* mode_name = pd >= 0 ? core::kPdModes[pd].name : core::ModeName(mode);
    std::printf("%4d  %-15s  %8.1f s  %6s  %s%s\n", number, Trimmed(mode_name).c_str(), start, ppm,
                name.c_str(), partial ? "  (partial)" : "");
    std::fflush(stdout);
}

// The RX-window's picture rows, in screen format.
constexpr int kWindowX = 320, kWindowWidth = 320, kWindowTop = 182, kWindowRows = 256;
std::vector<uint8_t> CopyWindow() {
    const auto row = static_cast<std::size_t>(kWindowWidth * ui::g_video.BytesPerPixel);
    std::vector<uint8_t> w(row * kWindowRows);
    for (int y = 0; y < kWindowRows; ++y) {
        ui::ReadRow(kWindowTop + y, kWindowX, kWindowWidth);
        std::memcpy(w.data() + static_cast<std::size_t>(y) * row, ui::RowBuffer, row);
    }
    return w;
}
void RestoreWindow(const std::vector<uint8_t>& w) {
    const auto row = static_cast<std::size_t>(kWindowWidth * ui::g_video.BytesPerPixel);
    if (w.size() != row * kWindowRows) return;
    for (int y = 0; y < kWindowRows; ++y) ui::WriteRowFrom(w.data() + static_cast<std::size_t>(y) * row, kWindowTop + y, kWindowX, kWindowWidth);
}

void SavePicture(uint16_t mode, int pd, double start, double ppm, bool partial);

// The picture as first decoded, when its second decoding did not come to a picture.
void FlushPending() {
    Run::Pending& p = g_run.pending;
    if (!p.due) return;
    p.due = false;
    RestoreWindow(p.window);
    SavePicture(p.mode, -1, p.start, p.ppm, false);
}

void PictureStarted() {
    platform::InterruptsOff off;
    g_run.picture_mode = rx::LiveCurrentMode();
    g_run.picture_pd = rx::PdReceivingMode();
    // The first picture found again in the kept edges is the one to correct;
    // any after it is a new picture, measured from where it starts.
    g_run.corrected = g_run.replaying && !g_run.replay_found;
    if (g_run.corrected) g_run.replay_found = true;
    if (!g_run.corrected && !g_run.replay_due) {
        if (!g_run.replaying) FlushPending();
        g_run.picture_input = g_run.replaying ? rx::g_rxc.replay_at : static_cast<double>(rx::g_rxc.comparator.input_count);
        g_run.picture_start = g_run.picture_input / g_run.rate;
        // The mode two seconds before, where a second decoding starts.
        const double from = g_run.picture_input - 2.0 * g_run.rate;
        const Run::ModeAt *before = nullptr, *oldest = nullptr;
        for (const Run::ModeAt& m : g_run.modes) {
            if (m.input < 0) continue;
            if (m.input <= from && (!before || m.input > before->input)) before = &m;
            if (!oldest || m.input < oldest->input) oldest = &m;
        }
        before = before ? before : oldest;
        g_run.header_mode = before ? before->mode : g_run.picture_mode;
        g_run.kept_lost = false;
    }
    g_run.in_picture = true;
    if (g_run.auto_slant) rx::SlantBeginPicture(rx::SlantNow());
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
    // Restarting, and what the restarted receiver makes of the audio before
    // the header it is to find again, mean nothing.
    if (g_run.restarting || (g_run.replaying && !g_run.corrected)) return;
    g_run.in_picture = false;
    const bool corrected = g_run.corrected;
    g_run.corrected = false;
    double ppm = 0, error = 0;
    if (g_run.auto_slant) {
        ppm = rx::SlantPpm();
        error = rx::SlantClockError(ppm);
        rx::SlantStop();
    }
    if (corrected) g_run.scale_back = true;
    const bool kept = last_row != 0xFFFF && last_row > 200;
    const bool partial = why == rx::PictureEnd::Stop && g_run.keep_partial && last_row != 0xFFFF;
    if (g_run.tty) std::fprintf(stderr, "\r%40s\r", "");
    if (corrected && g_run.pending.due && kept) {
        // The straight picture in the place of the first decoding.
        Run::Pending& p = g_run.pending;
        p.due = false;
        SavePicture(p.mode, -1, p.start, p.ppm, false);
        return;
    }
    FlushPending();
    if (!kept && !partial) {
        if (why == rx::PictureEnd::Stop && last_row != 0xFFFF)
            std::fprintf(stderr, "zumir-rx: picture %d ended after %d of 256 lines: not kept (use --keep-partial)\n",
                         g_run.written + 1, last_row + 1);
        return;
    }
    // The picture's own mode: the next header may have switched the live one.
    const uint16_t mode = g_run.picture_mode;
    const int pd = g_run.picture_pd;
    // Within the measurement's precision the clock is taken as right. A PD
    // picture follows each line's own sync: it is not decoded again.
    if (pd >= 0) error = 0;
    if (g_run.auto_slant && kept && !g_run.kept_lost && pd < 0 &&
        std::fabs(ppm) > rx::kMinSlantCorrectionPpm) {
        g_run.pending = {true, mode, g_run.picture_start, error, CopyWindow()};
        g_run.replay_due = true;
        // From two seconds before the picture's start: its whole header.
        g_run.replay_from = std::max(0.0, g_run.picture_input - 2.0 * g_run.rate);
        g_run.replay_scale = 1.0 + ppm * 1e-6;
        g_run.replay_mode = g_run.header_mode;
        return;
    }
    SavePicture(mode, pd, g_run.picture_start, error, !kept);
}

// The picture under the next number, its line printed. Each name is claimed
// when written: a file another run wrote meanwhile stays, and this picture
// takes the next number.
void SavePicture(uint16_t mode, int pd, double start, double ppm, bool partial) {
    char name[32];
    std::filesystem::path path;
    int saved = 0;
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
    PrintHeader();
    if (saved != 1) {
        if (pd >= 0) std::fprintf(stderr, "zumir-rx: cannot write %s\n", path.c_str());
        else std::fprintf(stderr, "zumir-rx: %s\n", platform::DosWriteErrorText(path.string()).c_str());
        g_run.write_failed = true;
        return;
    }
    PrintPicture(g_run.next_number++, mode, pd, start, ppm, name, partial);
    ++g_run.written;
}

// The picture just ended decoded again from the kept edges at its own clock:
// the receiver restarted in its mode finds its header again.
bool Replay() {
    g_run.replay_due = false;
    g_run.restarting = true;
    rx::StopReceiver();
    core::g_config.live.CurrentMode = g_run.replay_mode;
    rx::StartReceiver();
    g_run.restarting = false;
    if (!rx::g_rxc.ReceiveActive) return false;
    const auto first = std::lower_bound(g_run.kept.begin(), g_run.kept.end(), g_run.replay_from);
    const auto at = static_cast<std::size_t>(first - g_run.kept.begin());
    g_run.replaying = true;
    g_run.replay_found = false;
    rx::g_sample_sink = &rx::DecodeSample;  // measured already
    rx::ReplayKeptEdges(g_run.kept.data() + at, g_run.kept.size() - at, g_run.replay_from, g_run.replay_scale);
    g_run.replaying = false;
    rx::g_sample_sink = &rx::SlantDecodeSample;
    return true;
}

// The edges from two seconds before the picture in progress (its header's
// worth) are kept, or the last two seconds between pictures; a picture keeps
// all of its own, up to a bound.
void TrimKept() {
    constexpr std::size_t kMaxKept = std::size_t{1} << 22;  // about fifteen minutes of a 2300 Hz tone
    std::vector<double>& k = g_run.kept;
    if (g_run.replay_due) return;
    // A PD picture is never decoded again: its edges go as between pictures.
    const bool keep_all = g_run.in_picture && g_run.picture_pd < 0;
    if (keep_all && k.size() > kMaxKept) {
        k.clear();
        g_run.kept_lost = true;
        return;
    }
    const double from = keep_all ? g_run.picture_input : static_cast<double>(rx::g_rxc.comparator.input_count);
    const auto first = std::lower_bound(k.begin(), k.end(), from - 2.0 * g_run.rate);
    if (static_cast<std::size_t>(first - k.begin()) * 2 > k.size()) k.erase(k.begin(), first);
}

void AfterFeed(bool* failed) {
    {
        platform::InterruptsOff off;
        g_run.modes[g_run.mode_next] = {static_cast<double>(rx::g_rxc.comparator.input_count), rx::LiveCurrentMode()};
    }
    g_run.mode_next = (g_run.mode_next + 1) % std::size(g_run.modes);
    if (g_run.replay_due && !Replay()) {
        std::fprintf(stderr, "zumir-rx: no memory for the receiver\n");
        *failed = true;
    }
    if (g_run.scale_back) {
        g_run.scale_back = false;
        platform::InterruptsOff off;
        platform::ComparatorSetClockScale(rx::g_rxc.comparator, 1.0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"zumir-rx: SSTV pictures out of a recording (WAV, FLAC, OGG)"};
    std::string recording, out_dir = ".", mode_text = "M1", format_text = "png", config, filter_text = "on";
    app.add_option("recording", recording, "the recording (WAV, FLAC, OGG); - reads it from standard input")->required();
    app.add_option("-o,--output", out_dir, "directory for the pictures (default: the current one)");
    app.add_option("-m,--mode", mode_text, "mode to start in: number 0-23 or a name (M1, S1, R36, pd120, ...); VIS switches it");
    app.add_option("--format", format_text, "png, bmp, tif, jpg or cmp (default png)");
    app.add_flag("--keep-partial", g_run.keep_partial, "also write the last, unfinished picture");
    app.add_option("--config", config, "mode_def.cfg to use (default: the current directory's, else built-in)");
    app.add_option("--rx-filter", filter_text, "the comparator's band-pass: on, off or LO,HI in Hz");
    std::string front = "frequency", slant = "on";
    app.add_option("--auto-slant", slant, "on (the default): each picture straight at its own measured clock; off")
        ->check(CLI::IsMember({"on", "off"}));
    app.add_option("--rx-front", front, "frequency (noise-robust, the default) or edges (plain zero crossings)")
        ->check(CLI::IsMember({"frequency", "edges"}));
    // The list needs no recording: printed while the options are read.
    app.add_flag_callback(
        "--list-modes",
        [] {
            for (int m = 0; m < 24; ++m) std::printf("%2d  %s\n", m, core::ModeName(m));
            for (const core::PdMode& m : core::kPdModes)
                std::printf("    %s  %s (%d x %d)\n", m.name, m.tool, m.width, m.height);
            throw CLI::Success();
        },
        "list the modes and their names");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : 2;  // usage errors: 2, as the other programs
    }

    // A PD mode to start in waits for its first line sync (a recording
    // without the header); the design's decoder watches for headers beside it.
    const int start_pd = core::PdModeOfName(mode_text.c_str());
    const int mode = start_pd >= 0 ? core::PdStationMode(start_pd) : FindMode(mode_text);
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
    g_run.picture_pd = start_pd;
    rx::g_picture_hooks.ended = &PictureEnded;
    rx::g_picture_hooks.started = &PictureStarted;
    rx::SetReceiveDrive(rx::RxDrive::Manual);
    platform::InstallSignalHandlers();

    const int rate = platform::AudioInputRate(in);
    g_run.rate = rate;
    const double total = static_cast<double>(platform::AudioInputFrames(in)) / rate;
    const std::size_t read_frames = static_cast<std::size_t>(rate);  // one second
    std::vector<float> block(read_frames);  // what is read here (read ahead: left unread)
    const std::size_t chunk = static_cast<std::size_t>(rate / 50 + 1);  // FeedReceiver's own block
    bool failed = false;
    rx::SlantReset();
    rx::g_sample_sink = g_run.auto_slant ? &rx::SlantDecodeSample : &rx::DecodeSample;
    rx::StartReceiver();
    if (!rx::g_rxc.ReceiveActive) {
        std::fprintf(stderr, "zumir-rx: no memory for the receiver\n");
        failed = true;
    } else {
        rx::BeginFeed(rate, filter);
        if (g_run.auto_slant) {
            g_run.kept.reserve(std::size_t{1} << 19);
            rx::g_rxc.comparator.kept_edges = &g_run.kept;
        }
        // The file read and filtered on a second thread, ahead of the receiver.
        platform::ReadAhead* ahead = platform::StartReadAhead(in, rx::g_rxc.comparator, read_frames);
        double shown = -10.0;
        while (!failed) {
            const long got = ahead ? platform::ReadAheadNext(ahead)
                                   : platform::ReadAudioInput(in, block.data(), read_frames);
            if (got <= 0 || platform::BreakFlag.load()) break;
            for (std::size_t done = 0; done < static_cast<std::size_t>(got) && !failed;) {
                const std::size_t k = std::min(chunk, static_cast<std::size_t>(got) - done);
                rx::FeedReceiver(block.data() + done, k);
                done += k;
                AfterFeed(&failed);
            }
            TrimKept();
            const double t = static_cast<double>(rx::g_rxc.comparator.input_count) / rate;
            if (g_run.tty && t - shown >= 5.0) {
                std::fprintf(stderr, "\r%6.1f of %.1f s, %d pictures", t, total, g_run.written);
                shown = t;
            }
        }
        if (ahead) {
            platform::InterruptsOff off;
            platform::StopReadAhead(ahead, rx::g_rxc.comparator);
        }
        if (!platform::BreakFlag.load() && !failed) rx::EndFeed();
    }
    rx::StopReceiver();  // ends the picture in progress
    // A picture ended with the recording is decoded again too.
    while (g_run.replay_due && !failed && !platform::BreakFlag.load()) {
        AfterFeed(&failed);
        if (failed) break;
        rx::EndFeed();
        rx::StopReceiver();
    }
    g_run.replay_due = false;
    FlushPending();
    rx::g_rxc.comparator.kept_edges = nullptr;
    rx::g_sample_sink = &rx::DecodeSample;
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
