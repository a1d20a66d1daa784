// The receive lock and the commit signal (see rx_lock.h).
#include "platform/rx_lock.h"

#include <chrono>
#include <condition_variable>

namespace platform {

namespace {
std::mutex g_commit_mutex;
std::condition_variable g_commit_cv;
// A count, not a flag: each waiter compares it with the value it saw, so one commit can wake
// several and none has to clear it.
unsigned long g_commit_serial = 0;  // guarded by g_commit_mutex
}  // namespace

std::mutex& RxMutex() {
    static std::mutex m;
    return m;
}

void DisableInterrupts() { RxMutex().lock(); }
void EnableInterrupts() { RxMutex().unlock(); }

void SignalCommit() {
    {
        std::lock_guard<std::mutex> g(g_commit_mutex);
        ++g_commit_serial;
    }
    g_commit_cv.notify_all();
}

// A commit signalled before the serial is read here does not end the wait; the next one or the
// timeout does.
void WaitForCommit(int timeout_ms) {
    std::unique_lock<std::mutex> g(g_commit_mutex);
    const unsigned long seen = g_commit_serial;
    g_commit_cv.wait_for(g, std::chrono::milliseconds(timeout_ms),
                         [&] { return g_commit_serial != seen; });
}

}  // namespace platform
