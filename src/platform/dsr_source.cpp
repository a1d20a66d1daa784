// DSR-pin edges (see dsr_source.h).
#include "platform/dsr_source.h"
#include "platform/notices.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Turns changes of a serial port's DSR line into timed edges for a comparator sink. A detached
// thread blocks on the port and queues a timestamp for each wake-up; RunDsrSource drains the queue
// about once a millisecond and passes on ticks and edges. Both sides share ownership, so the
// descriptor closes only when the last one lets go.
struct Watch {
    int fd = -1;
    Clock::time_point start;
    std::mutex m;
    std::deque<double> edges;   // clock units since start
    std::atomic<bool> quit{false};
    std::atomic<bool> failed{false};
    ~Watch() { if (fd >= 0) close(fd); }
};

double UnitsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count() * kUnitsPerSecond;
}

// Blocks in TIOCMIWAIT; may outlive the source until the line next changes.
void Watcher(std::shared_ptr<Watch> w) {
    while (!w->quit.load()) {
        if (ioctl(w->fd, TIOCMIWAIT, TIOCM_DSR) != 0) {
            w->failed.store(true);
            return;
        }
        const double t = UnitsSince(w->start);
        std::lock_guard<std::mutex> g(w->m);
        w->edges.push_back(t);
    }
}

}  // namespace

void RunDsrSource(const std::string& path, std::atomic<bool>& stop, const ComparatorSink& sink) {
    auto w = std::make_shared<Watch>();
    w->start = Clock::now();
    // O_NONBLOCK keeps the open from waiting for carrier; O_NOCTTY keeps the port from becoming
    // the controlling terminal.
    w->fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (w->fd < 0) {
        std::fprintf(stderr, "zumir: %s cannot be opened; receiving no signal\n", path.c_str());
        NoteDeviceProblem(" NO DSR PORT");
    } else {
        std::thread(Watcher, w).detach();
    }
    ComparatorState ticks;
    ComparatorInit(ticks, 48000, FilterSetting{});
    // A failed open is already reported; the loop still runs, so the sink gets ticks without
    // edges.
    bool said = w->fd < 0;
    // Ticks trail the clock: at 10 ms they reach 8 ms, so an edge stamped 9 ms but drained next
    // pass is still ahead of them.
    const double latency = kUnitsPerSecond / 500.0;  // 2 ms for edges to arrive
    while (!stop.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (w->failed.load() && !said) {
            std::fprintf(stderr, "zumir: %s has no modem lines to watch; receiving no signal\n",
                         path.c_str());
            NoteDeviceProblem(" NO DSR PORT");
            said = true;
        }
        std::deque<double> got;
        {
            std::lock_guard<std::mutex> g(w->m);
            // Swapping keeps the lock short; the sink runs without it.
            got.swap(w->edges);
        }
        for (double t : got) {
            ComparatorTicksUntil(ticks, t, sink);
            if (sink.edge) sink.edge(sink.ctx, Channel0CountAt(t));
        }
        ComparatorTicksUntil(ticks, UnitsSince(w->start) - latency, sink);
    }
    w->quit.store(true);
}

}  // namespace platform
