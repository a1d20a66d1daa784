// zumir-rx's path on a Martin M1 and a Scottie DX recording at 48 kHz (file
// read, comparator, receiver and pump, one picture written) beside a plain
// read of the same file, and the comparator's cost per second of audio with
// the frequency front end (2), the zero crossings (1) and without the
// band-pass (0), on a tone and on the recording; the zumir-rx program itself
// (the whole process) with automatic slant correction on and off, on the
// recordings as made and with their clock 292 ppm off, beside an earlier
// build of it when ZUMIR_RX_BASELINE names one. Counters: audio seconds per
// second of computation.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/pd_modes.h"
#include "platform/audio_in.h"
#include "platform/comparator.h"
#include "rx/receive_control.h"
#include "store/save.h"
#include "tx/encoder.h"
#include "tx/transmit.h"
#include "ui/video.h"

namespace {

const std::string& Recording(int mode = 0) {
    static std::string paths[32];
    std::string& path = paths[mode & 31];
    if (!path.empty()) return path;
    path = (std::filesystem::temp_directory_path() / ("zumir_bench_mode" + std::to_string(mode) + "_48k.wav")).string();
    core::ResetConfigState();
    core::g_config.block = core::DefaultImage();
    core::TakeLiveCopies();
    ui::UseVideoMode(274, 4);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 320; ++x)
            ui::PutPixel(x, 182 + y, static_cast<uint8_t>(x * 255 / 319), static_cast<uint8_t>(y),
                         static_cast<uint8_t>(128 + 100 * std::sin(x / 30.0)));
    core::g_config.live.CurrentMode = static_cast<uint16_t>(mode);
    std::string error;
    if (!tx::RenderToWav(path.c_str(), 48000, error)) std::fprintf(stderr, "bench: %s\n", error.c_str());
    return path;
}

double Seconds(const std::string& path) {
    std::string error;
    platform::AudioInput* in = platform::OpenAudioFile(path, &error);
    if (!in) return 0;
    const double s = static_cast<double>(platform::AudioInputFrames(in)) / platform::AudioInputRate(in);
    platform::CloseAudioInput(in);
    return s;
}

void BM_PlainRead(benchmark::State& state) {
    const std::string& path = Recording();
    std::vector<float> block(48000);
    double audio = 0;
    for (auto _ : state) {
        std::string error;
        platform::AudioInput* in = platform::OpenAudioFile(path, &error);
        long got;
        double sum = 0;
        while ((got = platform::ReadAudioInput(in, block.data(), block.size())) > 0) sum += block[0];
        benchmark::DoNotOptimize(sum);
        platform::CloseAudioInput(in);
        audio += Seconds(path);
    }
    state.counters["audio_s_per_s"] = benchmark::Counter(audio, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

const std::string& PicturePath() {
    static const std::string p = (std::filesystem::temp_directory_path() / "zumir_bench_pic.png").string();
    return p;
}

platform::FilterSetting Front(int64_t front) {
    platform::FilterSetting f;
    f.enabled = front != 0;
    f.frequency = front == 2;
    return f;
}

void BM_ZumirRxPath(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    const std::string& path = Recording(mode);
    std::vector<float> block(48000);
    double audio = 0;
    int pictures = 0;
    static int* count = nullptr;
    count = &pictures;
    for (auto _ : state) {
        core::g_config.live.CurrentMode = static_cast<uint16_t>(mode);
        core::g_config.live.OptionFlags = static_cast<uint16_t>(core::g_config.live.OptionFlags | core::opt::VisDetect);
        rx::g_picture_hooks.ended = [](rx::PictureEnd, uint16_t last_row) {
            if (last_row > 200 && last_row != 0xFFFF &&
                store::SavePictureWindow(1, store::kPngFormat, PicturePath().c_str()) == 1)
                ++*count;
        };
        rx::SetReceiveDrive(rx::RxDrive::Manual);
        rx::StartReceiver();
        std::string error;
        platform::AudioInput* in = platform::OpenAudioFile(path, &error);
        rx::BeginFeed(platform::AudioInputRate(in), Front(state.range(1)));
        long got;
        while ((got = platform::ReadAudioInput(in, block.data(), block.size())) > 0)
            rx::FeedReceiver(block.data(), static_cast<std::size_t>(got));
        platform::CloseAudioInput(in);
        rx::EndFeed();
        rx::StopReceiver();
        audio += Seconds(path);
    }
    state.counters["audio_s_per_s"] = benchmark::Counter(audio, benchmark::Counter::kIsRate);
    state.counters["pictures"] = pictures;
}
BENCHMARK(BM_ZumirRxPath)->ArgsProduct({{0, 15}, {2, 1, 0}})->Unit(benchmark::kMillisecond);

// The same recording with its header saying 48014 Hz: its clock 292 ppm off.
const std::string& OffRecording(int mode) {
    static std::string paths[32];
    std::string& path = paths[mode & 31];
    if (!path.empty()) return path;
    std::ifstream in(Recording(mode), std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    uint32_t rate = 0;
    if (bytes.size() > 44) std::memcpy(&rate, bytes.data() + 24, 4);
    if (rate == 48000) {
        const uint32_t off = 48014, byte_rate = off * 2;  // 16-bit mono
        std::memcpy(bytes.data() + 24, &off, 4);
        std::memcpy(bytes.data() + 28, &byte_rate, 4);
    }
    path = (std::filesystem::temp_directory_path() / ("zumir_bench_mode" + std::to_string(mode) + "_off.wav")).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// zumir-rx run as a whole process once per iteration (cmd), its output
// directory cleared before each run; after_run reads what the run left.
template <typename AfterRun>
void TimeZumirRx(benchmark::State& state, const std::string& cmd, const std::string& path,
                 const std::filesystem::path& out, AfterRun after_run) {
    double audio = 0;
    for (auto _ : state) {
        std::filesystem::remove_all(out);
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("zumir-rx failed");
            return;
        }
        audio += Seconds(path);
        after_run();
    }
    std::filesystem::remove_all(out);
    state.counters["audio_s_per_s"] = benchmark::Counter(audio, benchmark::Counter::kIsRate);
}

// The zumir-rx beside this program.
std::string BesideThis() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "zumir-rx").string();
}

// zumir-rx (program) run as a user runs it: mode, clock off (1) or not (0),
// slant correction on (1) or off (0).
void ZumirRxProcess(benchmark::State& state, const std::string& program) {
    const int mode = static_cast<int>(state.range(0));
    const std::string& path = state.range(1) ? OffRecording(mode) : Recording(mode);
    const std::filesystem::path out = std::filesystem::temp_directory_path() / "zumir_bench_rx_out";
    const std::string cmd = "SDL_VIDEODRIVER=dummy '" + program + "' '" + path + "' --auto-slant=" +
                            (state.range(2) ? "on" : "off") + " -o '" + out.string() + "' > /dev/null 2>&1";
    TimeZumirRx(state, cmd, path, out, [] {});
}
void BM_ZumirRxProcess(benchmark::State& state) { ZumirRxProcess(state, BesideThis()); }
void ProcessArgs(benchmark::internal::Benchmark* b) {
    b->ArgsProduct({{0, 15}, {0, 1}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_ZumirRxProcess)->Apply(ProcessArgs);

// The comparator alone on one second of a 1900 Hz tone at 48 kHz.
void BM_ComparatorSecond(benchmark::State& state) {
    std::vector<float> tone(48000);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<float>(0.5 * std::sin(2.0 * 3.14159265358979 * 1900.0 * static_cast<double>(i) / 48000.0));
    const platform::FilterSetting f = Front(state.range(0));
    platform::ComparatorState s;
    platform::ComparatorInit(s, 48000, f);
    for (auto _ : state) platform::ComparatorFeed(s, tone.data(), tone.size(), platform::ComparatorSink{});
    benchmark::DoNotOptimize(s.edges);
    state.counters["audio_s_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ComparatorSecond)->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The comparator alone on the whole recording, read beforehand: beside the
// path above it shows what the receiver, the pump and the file cost.
void BM_ComparatorRecording(benchmark::State& state) {
    const std::string& path = Recording();
    std::string error;
    platform::AudioInput* in = platform::OpenAudioFile(path, &error);
    if (!in) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<float> audio(static_cast<std::size_t>(platform::AudioInputFrames(in)));
    const int rate = platform::AudioInputRate(in);
    const long got = platform::ReadAudioInput(in, audio.data(), audio.size());
    platform::CloseAudioInput(in);
    audio.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    const platform::FilterSetting f = Front(state.range(0));
    uint64_t edges = 0;
    for (auto _ : state) {
        platform::ComparatorState s;
        platform::ComparatorInit(s, rate, f);
        for (std::size_t i = 0; i < audio.size(); i += 960)
            platform::ComparatorFeed(s, audio.data() + i, std::min<std::size_t>(960, audio.size() - i),
                                     platform::ComparatorSink{});
        platform::ComparatorFlush(s, platform::ComparatorSink{});
        edges = s.edges;
    }
    benchmark::DoNotOptimize(edges);
    state.counters["audio_s_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(audio.size()) / rate,
        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ComparatorRecording)->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// PD 180: zumir-rx (the whole process) on a recording of one and of three
// pictures (3 min 7 s each, 640 x 496 written at full size). Counters: audio
// seconds per second (the target is 1000 and more) and the process's
// largest resident set, which must not grow with the recording.
const std::string& PdRecording(int pictures) {
    static std::string paths[4];
    std::string& path = paths[pictures & 3];
    if (!path.empty()) return path;
    path = (std::filesystem::temp_directory_path() / ("zumir_bench_pd180_" + std::to_string(pictures) + ".wav")).string();
    core::ResetConfigState();
    core::g_config.block = core::DefaultImage();
    core::TakeLiveCopies();
    const int pd = core::PdModeOfName("pd180");
    tx::PdPicture picture;
    picture.width = core::kPdModes[pd].width;
    picture.height = core::kPdModes[pd].height;
    picture.rgb.resize(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 3);
    for (std::size_t i = 0; i < picture.rgb.size(); ++i)
        picture.rgb[i] = static_cast<uint8_t>(128 + 100 * std::sin(static_cast<double>(i % 1920) / 90.0 + static_cast<double>(i / 1920) / 70.0));
    tx::ResetEncoder();
    tx::g_enc.pd = pd;
    tx::g_enc.pd_picture = &picture;
    std::vector<int16_t> one;
    const bool ok = tx::RenderToSamples(48000, one);
    tx::g_enc.pd = -1;
    tx::g_enc.pd_picture = nullptr;
    if (!ok) std::fprintf(stderr, "bench: PD 180 not rendered\n");
    auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
    const auto bytes = static_cast<uint32_t>(one.size() * 2 * static_cast<std::size_t>(pictures));
    {
        std::ofstream f(path, std::ios::binary);
        f << "RIFF" << u32(36 + bytes) << "WAVEfmt " << u32(16) << u16(1) << u16(1) << u32(48000) << u32(96000)
          << u16(2) << u16(16) << "data" << u32(bytes);
        for (int k = 0; k < pictures; ++k)
            f.write(reinterpret_cast<const char*>(one.data()), static_cast<std::streamsize>(one.size() * 2));
    }
    return path;
}

void ZumirRxPd180Process(benchmark::State& state, const std::string& program) {
    const std::string& path = PdRecording(static_cast<int>(state.range(0)));
    const std::string out = (std::filesystem::temp_directory_path() / "zumir_bench_rx_pd").string();
    const std::string rss = out + ".rss";
    // The largest resident set through GNU time where it is installed (a
    // child of this process would start from this process's own).
    const bool timed = std::filesystem::exists("/usr/bin/time");
    const std::string cmd = std::string("SDL_VIDEODRIVER=dummy ") + (timed ? "/usr/bin/time -f %M -o '" + rss + "' " : "") +
                            "'" + program + "' '" + path + "' -o '" + out + "' > /dev/null 2>&1";
    long rss_kb = 0;
    TimeZumirRx(state, cmd, path, out, [&] {
        if (!timed) return;
        std::ifstream in(rss);
        long kb = 0;
        in >> kb;
        rss_kb = std::max(rss_kb, kb);
    });
    std::filesystem::remove(rss);
    if (timed) state.counters["max_rss_mb"] = static_cast<double>(rss_kb) / 1024.0;
}
void BM_ZumirRxPd180Process(benchmark::State& state) { ZumirRxPd180Process(state, BesideThis()); }
void Pd180Args(benchmark::internal::Benchmark* b) {
    b->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_ZumirRxPd180Process)->Apply(Pd180Args);

}  // namespace

// ZUMIR_RX_BASELINE=/path/to/another/zumir-rx adds the two whole-process
// benchmarks for that program (an earlier build), so that both are measured
// side by side in one run (with --benchmark_enable_random_interleaving=true
// and repetitions, under the same machine load).
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (const char* baseline = std::getenv("ZUMIR_RX_BASELINE"); baseline != nullptr && *baseline != 0) {
        const std::string program = baseline;
        benchmark::RegisterBenchmark("BM_ZumirRxProcess_Baseline",
                                     [program](benchmark::State& s) { ZumirRxProcess(s, program); })
            ->Apply(ProcessArgs);
        benchmark::RegisterBenchmark("BM_ZumirRxPd180Process_Baseline",
                                     [program](benchmark::State& s) { ZumirRxPd180Process(s, program); })
            ->Apply(Pd180Args);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
