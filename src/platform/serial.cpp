// Serial ports over termios: open at first use without keying, modem lines
// by TIOCMSET, breaks by TIOCSBRK/TIOCCBRK from a thread paced by the played
// audio, the record:FILE device writing each register value as a text line,
// and RTS dropped by a safety hook at exit and on fatal signals.
#include "platform/serial.h"
#include "platform/cat_ptt.h"
#include "platform/notices.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/clock.h"
#include "platform/options.h"
#include "platform/signals.h"

namespace platform {
namespace {

// A failed open leaves tried set and fd at -1, so the port is not tried again until ReleasePort
// puts back a fresh Port.
struct Port {
    bool tried = false;      // opened (or failed) once
    bool recording = false;
    int fd = -1;
    bool break_on = false;
    uint8_t last_mcr = kMcrDtr;
};

// One break toggle waiting for playback: units is the point on the played_units clock at which it
// is due.
struct BreakItem {
    int index = 0;
    bool on = false;
    uint64_t units = 0;
};

// The lock covers the queue and busy. A port is opened by the calling thread before a toggle
// naming it is queued, so the worker finds its descriptor ready. With played_units null there is
// no clock to follow and toggles go out at once.
struct SerialState {
    std::array<std::string, 8> paths{};
    std::array<bool, 8> path_set{};
    std::array<Port, 8> ports{};
    uint64_t (*played_units)() = nullptr;
    bool real_time = true;
    std::mutex lock;
    std::condition_variable wake;
    std::deque<BreakItem> queue;
    bool busy = false;
    bool stop = false;
    std::thread worker;
    bool hook_added = false;
};

SerialState* g_serial = new SerialState;  // never destroyed: the exit hook reads it

// File descriptors for the signal-safe RTS drop: -1 none.
std::array<std::atomic<int>, 8> g_fds = {-1, -1, -1, -1, -1, -1, -1, -1};
// Tells the exit hook which form a descriptor takes: a text line for a recording, ioctls for a
// real port.
std::array<std::atomic<bool>, 8> g_recording{};
// The unkeyed modem lines: DTR on, RTS off; both off where DTR keys the radio.
std::atomic<uint8_t> g_idle_mcr{kMcrDtr};

uint8_t IdleMcr() { return g_options.ptt == PttMethod::Dtr ? 0 : kMcrDtr; }
// TIOCMSET sets the whole group of lines, so a bit left out here is a line lowered.
int McrBits(uint8_t mcr) {
    return ((mcr & kMcrDtr) ? TIOCM_DTR : 0) | ((mcr & kMcrRts) ? TIOCM_RTS : 0);
}

// May run inside a signal handler, so it takes no lock and reads the ports through atomics, not
// through g_serial. The text line is put together by hand because snprintf is not
// async-signal-safe; one digit is enough, idle being 0 or kMcrDtr.
void DropRtsHook() {
    for (std::size_t i = 0; i < g_fds.size(); ++i) {
        const int fd = g_fds[i].load();
        if (fd < 0) continue;
        const uint8_t idle = g_idle_mcr.load();
        if (g_recording[i].load()) {
            const char line[] = {'M', 'C', 'R', ' ', static_cast<char>('0' + idle), '\n'};
            (void)!write(fd, line, sizeof line);
        } else {
            int bits = McrBits(idle);
            ioctl(fd, TIOCMSET, &bits);
            ioctl(fd, TIOCCBRK);
        }
    }
}

// A path given to SetSerialPath wins over the option, even when it is empty.
std::string PathOf(int index) {
    const auto i = static_cast<std::size_t>(index);
    if (g_serial->path_set[i]) return g_serial->paths[i];
    return g_options.com[i];
}

void WriteRecord(int fd, const char* text) {
    const std::size_t n = std::strlen(text);
    (void)!write(fd, text, n);
}

// Opens the port at its first use; false when it cannot be used.
bool EnsureOpen(int index) {
    Port& p = g_serial->ports[static_cast<std::size_t>(index)];
    if (p.tried) return p.fd >= 0;
    p.tried = true;
    // Registered with the first port used; if that is refused, the next port's first use asks
    // again.
    if (!g_serial->hook_added) {
        g_serial->hook_added = AddSafetyHook(DropRtsHook);
    }
    const uint8_t idle = IdleMcr();
    g_idle_mcr = idle;
    p.last_mcr = idle;
    const std::string path = PathOf(index);
    if (path.rfind("record:", 0) == 0) {
        // Drops the seven characters of the prefix: "record:out.txt" opens out.txt. An existing
        // file is emptied.
        const std::string file = path.substr(7);
        p.fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (p.fd < 0) {
            std::fprintf(stderr, "zumir: cannot open the recording serial device %s: %s\n",
                         file.c_str(), std::strerror(errno));
            NoteDeviceProblem(" PORT ERROR ");
            return false;
        }
        p.recording = true;
        WriteRecord(p.fd, idle == 0 ? "MCR 0\n" : "MCR 1\n");  // the state an opened port starts in
    } else {
        // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the port from
        // becoming the controlling terminal.
        const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            std::fprintf(stderr, "zumir: cannot open serial port COM_%d (%s): %s; PTT and TxD stay off\n",
                         index + 1, path.c_str(), std::strerror(errno));
            NoteDeviceProblem(" PORT ERROR ");
            return false;
        }
        termios t{};
        if (tcgetattr(fd, &t) == 0) {
            // With HUPCL the kernel lowers the modem lines at the last close, also when the
            // process dies without running the hook.
            t.c_cflag |= HUPCL;
            tcsetattr(fd, TCSANOW, &t);
        }
        // Opening a port can raise DTR and RTS by itself, so the unkeyed state is set at once. The
        // same call shows whether the device has modem lines at all; a pseudo-terminal, say, may
        // open and still fail here.
        int bits = McrBits(idle);
        if (ioctl(fd, TIOCMSET, &bits) != 0) {
            std::fprintf(stderr, "zumir: serial port COM_%d (%s) has no modem lines: %s; PTT and TxD stay off\n",
                         index + 1, path.c_str(), std::strerror(errno));
            NoteDeviceProblem(" PORT ERROR ");
            close(fd);
            return false;
        }
        p.fd = fd;
    }
    // Stored before the descriptor: the hook skips a port while its fd is -1, so once it sees one
    // the right form is already known.
    g_recording[static_cast<std::size_t>(index)] = p.recording;
    g_fds[static_cast<std::size_t>(index)] = p.fd;
    return true;
}

// Runs on the worker for timed toggles and on the caller's thread otherwise. Only a recording
// keeps the time: a break ending at 2400 units is written as "LCR 0 2400", while a real port just
// changes state now.
void IssueBreak(int index, bool on, uint64_t units) {
    Port& p = g_serial->ports[static_cast<std::size_t>(index)];
    if (p.fd < 0) return;
    p.break_on = on;
    if (p.recording) {
        char line[64];
        std::snprintf(line, sizeof line, "LCR %d %llu\n", on ? kLcrBreak : 0,
                      static_cast<unsigned long long>(units));
        WriteRecord(p.fd, line);
    } else {
        ioctl(p.fd, on ? TIOCSBRK : TIOCCBRK);
    }
}

void Worker() {
    sched_param sp{};
    sp.sched_priority = 10;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp);  // best effort
    std::unique_lock<std::mutex> lk(g_serial->lock);
    for (;;) {
        g_serial->wake.wait(lk, [] { return g_serial->stop || !g_serial->queue.empty(); });
        // Stopping does not drop toggles: the thread returns only once the queue is empty as well.
        if (g_serial->queue.empty() && g_serial->stop) return;
        const BreakItem item = g_serial->queue.front();
        g_serial->busy = true;
        // The wait for playback can be long, so it is done unlocked and the caller can go on
        // queueing toggles.
        lk.unlock();
        // Wait until playback reaches the toggle's time.
        for (;;) {
            uint64_t (*played)() = g_serial->played_units;
            if (!played || g_serial->stop) break;
            const uint64_t now = played();
            if (now >= item.units) break;
            const uint64_t ahead = item.units - now;
            // Sleeps at most 2000 microseconds and then reads the clock again, since playback need
            // not run evenly with real time. A distance under one microsecond divides to 0 and
            // becomes a sleep of 50, which avoids spinning.
            const auto us = std::min<uint64_t>(ahead * 1000000ull / kClockUnitsPerSecond, 2000);
            std::this_thread::sleep_for(std::chrono::microseconds(us == 0 ? 50 : us));
        }
        IssueBreak(item.index, item.on, item.units);
        lk.lock();
        // The toggle leaves the queue only after it was issued, so SerialDrain cannot return
        // early. Callers add at the back only, so the front is still this item.
        g_serial->queue.pop_front();
        g_serial->busy = false;
        // The worker and SerialDrain wait on the same condition variable, hence all are woken.
        g_serial->wake.notify_all();
    }
}

void StopWorker() {
    {
        std::lock_guard<std::mutex> lk(g_serial->lock);
        g_serial->stop = true;
    }
    g_serial->wake.notify_all();
    if (g_serial->worker.joinable()) g_serial->worker.join();
    // Cleared after the join so that the next queued toggle can start a new worker.
    g_serial->stop = false;
    g_serial->queue.clear();
}

// Lets go of port i: the modem lines unkeyed, the break
// cleared when asked, the device closed, the record emptied.
void ReleasePort(std::size_t i, bool clear_break) {
    Port& p = g_serial->ports[i];
    // Withdrawn from the hook before the close: a signal after that must not reach a closed
    // descriptor, or another file given the same number.
    g_fds[i] = -1;
    if (p.fd >= 0) {
        if (p.recording) {
            // Written only when the last value differs from the idle one, so an already unkeyed
            // port adds no second line.
            if (p.last_mcr != g_idle_mcr.load()) WriteRecord(p.fd, g_idle_mcr.load() == 0 ? "MCR 0\n" : "MCR 1\n");
        } else {
            int bits = McrBits(g_idle_mcr.load());
            ioctl(p.fd, TIOCMSET, &bits);
            if (clear_break && p.break_on) ioctl(p.fd, TIOCCBRK);
        }
        close(p.fd);
    }
    // Clears tried too, so the next write opens the port afresh.
    p = Port{};
}

}  // namespace

// Opens nothing itself; the new path is used at the next write. An index outside 0 to 7 is
// ignored. Toggles still queued go to the old device first, so the call can last until playback
// has reached them.
void SetSerialPath(int index, const std::string& path) {
    if (index < 0 || index >= 8) return;
    const auto i = static_cast<std::size_t>(index);
    Port& p = g_serial->ports[i];
    if (p.tried) {  // a new device for this port: let go of the old one first
        SerialDrain();
        ReleasePort(i, false);
    }
    g_serial->paths[static_cast<std::size_t>(index)] = path;
    g_serial->path_set[static_cast<std::size_t>(index)] = true;
}

void SerialWriteModemControl(int index, uint8_t value) {
    // The RTS bit is the PTT: it goes where the PTT method says.
    const bool keyed = (value & kMcrRts) != 0;
    switch (g_options.ptt) {
        case PttMethod::Rts: break;
        // Only the RTS bit decides here: DTR with RTS becomes DTR alone, and DTR without RTS
        // becomes 0.
        case PttMethod::Dtr: value = keyed ? kMcrDtr : 0; break;
        // Returns before the index check and the open, so with CAT keying this call touches no
        // serial port.
        case PttMethod::Cat: CatSetPtt(keyed, g_serial->real_time); return;
        case PttMethod::None: return;
    }
    if (index < 0 || index >= 8 || !EnsureOpen(index)) return;
    Port& p = g_serial->ports[static_cast<std::size_t>(index)];
    p.last_mcr = value;
    if (!p.recording && !g_serial->real_time) return;  // audio to a file: leave the radio alone
    if (p.recording) {
        char line[32];
        std::snprintf(line, sizeof line, "MCR %d\n", value);
        WriteRecord(p.fd, line);
        return;
    }
    int bits = McrBits(value);
    ioctl(p.fd, TIOCMSET, &bits);
}

// A recording gets the toggle at once with its time, whatever the clock. For a real port it is
// dropped when the audio goes to a file, issued at once when there is no playback clock, and
// queued for the worker otherwise.
void SerialWriteLineControl(int index, uint8_t value, uint64_t audio_units) {
    if (index < 0 || index >= 8 || !EnsureOpen(index)) return;
    Port& p = g_serial->ports[static_cast<std::size_t>(index)];
    const bool on = (value & kLcrBreak) != 0;
    if (p.recording) {
        IssueBreak(index, on, audio_units);
        return;
    }
    if (!g_serial->real_time) return;  // the audio goes to a file: no radio to follow it
    if (!g_serial->played_units) {
        IssueBreak(index, on, audio_units);
        return;
    }
    std::lock_guard<std::mutex> lk(g_serial->lock);
    if (!g_serial->worker.joinable()) g_serial->worker = std::thread(Worker);
    // Toggles are issued in the order queued, so times should not go backwards: one for 3000 units
    // queued after one for 5000 waits until 5000 has been played.
    g_serial->queue.push_back(BreakItem{index, on, audio_units});
    g_serial->wake.notify_all();
}

// Drains first because the worker reads the clock pointer without the lock while a toggle is
// pending. The old clock must still advance for that to end. The new function is called on the
// worker's thread.
void SerialSetTxdClock(uint64_t (*played_units)(), bool real_time) {
    SerialDrain();
    g_serial->played_units = played_units;
    g_serial->real_time = real_time;
}

// Has no timeout: it returns when playback has reached the last queued toggle, or at once when
// nothing is queued.
void SerialDrain() {
    std::unique_lock<std::mutex> lk(g_serial->lock);
    g_serial->wake.wait(lk, [] { return g_serial->queue.empty() && !g_serial->busy; });
}

void SerialCloseAll() {
    // The worker ends before the ports are released, since it uses their descriptors without the
    // lock.
    StopWorker();
    CatClose();
    for (std::size_t i = 0; i < g_serial->ports.size(); ++i) {
        ReleasePort(i, true);
    }
}

// hook_added stays as it is: the safety hook is still registered, and clearing the flag would add
// it a second time.
void ResetSerial() {
    SerialCloseAll();
    ResetCat();
    g_serial->paths = {};
    g_serial->path_set = {};
    g_serial->played_units = nullptr;
    g_serial->real_time = true;
}

}  // namespace platform
