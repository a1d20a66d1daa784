// The receive thread (see rx_thread.h): file, device or no signal through the
// comparator into the handlers, paced by real time or by the pump.
#include "platform/rx_thread.h"
#include "platform/notices.h"

#include <algorithm>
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
    ComparatorState* cs = nullptr;
    bool replaying = false;      // the kept edges are going through the handlers again
    double replay_index = -1;    // the kept edge being handed on
    bool replay_due = false;     // the receiver asked for the kept edges again
    double replay_from = 0, replay_scale = 1.0;
    bool scale_due = false;      // it asked for a clock scale from the next input on
    double scale = 1.0;
    static void Call(Feed* f, bool is_edge, uint16_t count) {
        ThreadState& t = T();
        // The rest of a block after the receiver asked for a replay: the
        // replay hands those edges on.
        if (f->replay_due && !f->replaying) return;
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
            if (t.handlers.after && f->cs->kept_edges) f->AfterRun();
            if (t.handlers.pending) after = t.handlers.pending();
        }
        if (after > before) SignalCommit();
    }
    void AfterRun() {
        const std::vector<double>* kept = cs->kept_edges;
        const double at = replaying ? replay_index
                                    : (kept && !kept->empty() ? kept->back() : static_cast<double>(cs->input_count));
        double from = 0, s = 1.0;
        const int a = T().handlers.after(at, replaying, &from, &s);
        if (replaying) return;
        if (a == kRxReplay) {
            replay_due = true;
            replay_from = from;
            replay_scale = s;
        } else if (a == kRxScale) {
            scale_due = true;
            scale = s;
        }
    }
    static void Edge(void* p, uint16_t count) { Call(static_cast<Feed*>(p), true, count); }
    static void Tick(void* p) { Call(static_cast<Feed*>(p), false, 0); }
};

// The kept edges from the index the receiver asked for handed on again at
// its clock scale, waiting for the pump as a fast source does (the replay
// runs far faster than the audio). Returns how far the comparator's time
// jumped ahead (the replayed input's length).
double ReplayIfDue(Feed& feed, ComparatorState& cs, std::vector<double>& kept, const ComparatorSink& sink) {
    ThreadState& t = T();
    double jump = 0;
    while (feed.replay_due && !t.stop.load()) {
        const double before = ComparatorTimeUnits(cs);
        ComparatorRetimeFrom(cs, feed.replay_from, feed.replay_scale);
        const bool fast = feed.fast;
        feed.fast = true;
        feed.replaying = true;
        feed.replay_due = false;
        for (auto it = std::lower_bound(kept.begin(), kept.end(), feed.replay_from);
             it != kept.end() && !t.stop.load(); ++it) {
            feed.replay_index = *it;
            ComparatorReplayEdge(cs, *it, sink);
        }
        if (!t.stop.load()) ComparatorTicksUntil(cs, ComparatorTimeUnits(cs), sink);
        feed.replaying = false;
        feed.replay_index = -1;
        feed.fast = fast;
        jump += ComparatorTimeUnits(cs) - before;
        double s = 1.0;
        int a = 0;
        {
            std::lock_guard<std::mutex> g(RxMutex());
            if (t.handlers.replay_ended) a = t.handlers.replay_ended(&s);
        }
        if (a == kRxScale) {
            feed.scale_due = true;
            feed.scale = s;
        }
    }
    if (feed.scale_due) {
        feed.scale_due = false;
        ComparatorSetClockScale(cs, feed.scale);
    }
    return jump;
}

// The edges the receiver may ask for again: from the index it says on, at
// most kMaxKeptEdges.
void TrimKept(std::vector<double>& kept) {
    ThreadState& t = T();
    if (!t.handlers.keep_from) return;
    double from = 0;
    {
        std::lock_guard<std::mutex> g(RxMutex());
        if (kept.size() > kMaxKeptEdges) {
            kept.clear();
            if (t.handlers.edges_lost) t.handlers.edges_lost();
            return;
        }
        from = t.handlers.keep_from();
    }
    const auto first = std::lower_bound(kept.begin(), kept.end(), from);
    if (static_cast<std::size_t>(first - kept.begin()) * 2 > kept.size()) kept.erase(kept.begin(), first);
}

void SleepUntilAudio(Clock::time_point start, double units) {
    const auto due = start + std::chrono::microseconds(static_cast<int64_t>(units / 2.386364));
    while (!T().stop.load() && Clock::now() < due) {
        const auto left = due - Clock::now();
        std::this_thread::sleep_for(left < std::chrono::milliseconds(5) ? left : std::chrono::milliseconds(5));
    }
}

// The front end is told what the receiver does before each piece, as the
// receiver fed from a file does; clean audio keeps whole blocks.
void FeedBlock(ComparatorState& cs, const float* samples, std::size_t n, const ComparatorSink& sink) {
    const ThreadState& t = T();
    while (n) {
        const std::size_t k = ComparatorHearReceiver(cs, std::min(n, ComparatorFeedPiece(cs, n)), t.handlers.front);
        ComparatorFeed(cs, samples, k, sink);
        samples += k;
        n -= k;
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
    feed.cs = &cs;
    std::vector<double> kept;
    double skipped = 0;  // comparator time the replays jumped ahead, not audio time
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
    // Only audio through the comparator has edges to hand on again.
    if (t.handlers.after) {
        kept.reserve(std::size_t{1} << 19);
        cs.kept_edges = &kept;
    }
    std::vector<float> block(static_cast<std::size_t>(AudioInputRate(in) / 100 + 1));
    const bool file = AudioInputIsFile(in);
    while (!t.stop.load()) {
        const long got = ReadAudioInput(in, block.data(), block.size());
        if (got < 0) {
            std::fprintf(stderr, "zumir: the capture device was lost; receiving no signal\n");
            NoteDeviceProblem(" NO RX AUDIO");
            CloseAudioInput(in);
            cs.kept_edges = nullptr;
            feed.replay_due = false;
            TickForever(cs, sink, start);
            return;
        }
        if (got == 0 && file) break;
        FeedBlock(cs, block.data(), static_cast<std::size_t>(got), sink);
        skipped += ReplayIfDue(feed, cs, kept, sink);
        TrimKept(kept);
        t.audio_seconds.store((ComparatorTimeUnits(cs) - skipped) / kUnitsPerSecond);
        if (file && !feed.fast) SleepUntilAudio(start, ComparatorTimeUnits(cs) - skipped);
    }
    CloseAudioInput(in);
    if (t.stop.load()) return;
    // The end of the recording: the filter's tail, then ticks without edges
    // for two line periods, then the pump drains the ring.
    ComparatorFlush(cs, sink);
    skipped += ReplayIfDue(feed, cs, kept, sink);
    uint32_t line = 0;
    {
        std::lock_guard<std::mutex> g(RxMutex());
        line = t.handlers.line_period_units ? t.handlers.line_period_units() : 0;
    }
    double end_units = ComparatorTimeUnits(cs) + 2.0 * line;
    double now = ComparatorTimeUnits(cs);
    while (!t.stop.load() && now < end_units) {
        now += kUnitsPerSecond / 100.0;
        if (now > end_units) now = end_units;
        ComparatorTicksUntil(cs, now, sink);
        if (const double jump = ReplayIfDue(feed, cs, kept, sink); jump != 0) {
            // The picture decoded again gets the same tail.
            skipped += jump;
            now = ComparatorTimeUnits(cs);
            end_units = now + 2.0 * line;
        }
        if (!feed.fast) SleepUntilAudio(start, now - skipped);
        // The picture the recording ended in, decoded again with its own tail.
        if (now >= end_units && t.handlers.source_end && cs.kept_edges && !t.stop.load()) {
            double from = 0, s = 1.0;
            int a = 0;
            {
                std::lock_guard<std::mutex> g(RxMutex());
                a = t.handlers.source_end(&from, &s);
            }
            if (a == kRxReplay) {
                feed.replay_due = true;
                feed.replay_from = from;
                feed.replay_scale = s;
                skipped += ReplayIfDue(feed, cs, kept, sink);
                now = ComparatorTimeUnits(cs);
                end_units = now + 2.0 * line;
            }
        }
    }
    cs.kept_edges = nullptr;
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
