// The receive thread (see rx_thread.h): file, device or no signal through the
// comparator into the handlers, paced by real time or by the pump.
#include "platform/rx_thread.h"
#include "platform/notices.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "platform/audio_in.h"
#include "platform/dsr_source.h"
#include "platform/rx_lock.h"

namespace platform {

namespace {

struct ThreadState {
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<bool> running{false};
    std::atomic<bool> ended{false};
    std::atomic<double> audio_seconds{0.0};
    std::atomic<int> rate_hz{48000};
    RxHandlers handlers{};
    RxSource source{};
};

ThreadState& T() {
    static ThreadState t;
    return t;
}

using Clock = std::chrono::steady_clock;

// The comparator's sink: waits for the pump when fast (outside the lock),
// then one handler run under the lock; a commit wakes the key wait.
struct Feed {
    bool fast = false;
    static void Call(Feed* f, bool is_edge, uint16_t count) {
        ThreadState& t = T();
        if (f->fast) {
            while (!t.stop.load()) {
                uint8_t p = 0;
                {
                    std::lock_guard<std::mutex> g(RxMutex());
                    p = t.handlers.pending ? t.handlers.pending() : 0;
                }
                if (p < kFastSourceWaitPending) break;
                WaitForCommit(1);
            }
        }
        uint8_t before = 0, after = 0;
        {
            std::lock_guard<std::mutex> g(RxMutex());
            if (t.handlers.pending) before = t.handlers.pending();
            if (is_edge) {
                if (t.handlers.edge) t.handlers.edge(count);
            } else if (t.handlers.tick) {
                t.handlers.tick();
            }
            if (t.handlers.pending) after = t.handlers.pending();
        }
        if (after > before) SignalCommit();
    }
    static void Edge(void* p, uint16_t count) { Call(static_cast<Feed*>(p), true, count); }
    static void Tick(void* p) { Call(static_cast<Feed*>(p), false, 0); }
};

void SleepUntilAudio(Clock::time_point start, double units) {
    const auto due = start + std::chrono::microseconds(static_cast<int64_t>(units / 2.386364));
    while (!T().stop.load() && Clock::now() < due) {
        const auto left = due - Clock::now();
        std::this_thread::sleep_for(left < std::chrono::milliseconds(5) ? left : std::chrono::milliseconds(5));
    }
}

// No signal: ticks on the monotonic clock, no edges, until stopped.
void TickForever(ComparatorState& cs, const ComparatorSink& sink, Clock::time_point start) {
    while (!T().stop.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const double units =
            std::chrono::duration<double>(Clock::now() - start).count() * kUnitsPerSecond;
        ComparatorTicksUntil(cs, units, sink);
        T().audio_seconds.store(units / kUnitsPerSecond);
    }
}

void Run() {
    ThreadState& t = T();
    const RxSource& src = t.source;
    Feed feed;
    feed.fast = src.fast && !src.file.empty();
    const ComparatorSink sink{&Feed::Edge, &Feed::Tick, &feed};
    ComparatorState cs;
    const Clock::time_point start = Clock::now();

    if (!src.dsr.empty()) {
        RunDsrSource(src.dsr, t.stop, sink);
        return;
    }
    std::string error;
    AudioInput* in = nullptr;
    if (!src.file.empty()) in = OpenAudioFile(src.file, &error);
    else if (src.use_device) in = OpenCaptureDevice(src.device, 48000, &error);
    ComparatorInit(cs, in ? AudioInputRate(in) : 48000, src.filter);
    t.rate_hz.store(cs.rate_hz);
    if (!in) {
        // Once per run and source, not at every R.
        static std::string said;
        const std::string what = src.file.empty() ? "device:" + src.device : src.file;
        if (!error.empty() && said != what) {
            std::fprintf(stderr, "zumir: %s; receiving no signal\n", error.c_str());
            NoteDeviceProblem(" NO RX AUDIO");
            said = what;
        }
        TickForever(cs, sink, start);
        return;
    }
    std::vector<float> block(static_cast<std::size_t>(AudioInputRate(in) / 100 + 1));
    const bool file = AudioInputIsFile(in);
    while (!t.stop.load()) {
        const long got = ReadAudioInput(in, block.data(), block.size());
        if (got < 0) {
            std::fprintf(stderr, "zumir: the capture device was lost; receiving no signal\n");
            NoteDeviceProblem(" NO RX AUDIO");
            CloseAudioInput(in);
            TickForever(cs, sink, start);
            return;
        }
        if (got == 0 && file) break;
        if (t.handlers.element_units) ComparatorSetElement(cs, t.handlers.element_units());
        ComparatorFeed(cs, block.data(), static_cast<std::size_t>(got), sink);
        t.audio_seconds.store(ComparatorTimeUnits(cs) / kUnitsPerSecond);
        if (file && !feed.fast) SleepUntilAudio(start, ComparatorTimeUnits(cs));
    }
    CloseAudioInput(in);
    if (t.stop.load()) return;
    // The end of the recording: the filter's tail, then ticks without edges
    // for two line periods, then the pump drains the ring.
    ComparatorFlush(cs, sink);
    uint32_t line = 0;
    {
        std::lock_guard<std::mutex> g(RxMutex());
        line = t.handlers.line_period_units ? t.handlers.line_period_units() : 0;
    }
    const double end_units = ComparatorTimeUnits(cs) + 2.0 * line;
    double now = ComparatorTimeUnits(cs);
    while (!t.stop.load() && now < end_units) {
        now += kUnitsPerSecond / 100.0;
        if (now > end_units) now = end_units;
        ComparatorTicksUntil(cs, now, sink);
        if (!feed.fast) SleepUntilAudio(start, now);
    }
    while (!t.stop.load()) {
        uint8_t p = 0;
        {
            std::lock_guard<std::mutex> g(RxMutex());
            p = t.handlers.pending ? t.handlers.pending() : 0;
        }
        if (p == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    t.ended.store(true);
}

}  // namespace

void StartRxThread(const RxSource& source, const RxHandlers& handlers) {
    StopRxThread();
    ThreadState& t = T();
    t.source = source;
    t.handlers = handlers;
    t.stop.store(false);
    t.ended.store(false);
    t.audio_seconds.store(0.0);
    t.running.store(true);
    t.thread = std::thread(Run);
}

void StopRxThread() {
    ThreadState& t = T();
    if (!t.thread.joinable()) return;
    t.stop.store(true);
    t.thread.join();
    t.running.store(false);
}

bool RxThreadRunning() { return T().running.load(); }
bool RxSourceEnded() { return T().ended.load(); }
double RxAudioSeconds() { return T().audio_seconds.load(); }

int RxAudioRate() { return T().rate_hz.load(); }

}  // namespace platform
