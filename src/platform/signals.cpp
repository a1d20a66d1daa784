// Signal handling: SIGINT, SIGTERM and SIGHUP request a break (the orderly
// exit: RTS dropped, settings stored); SIGPIPE is ignored, so a write error is
// reported where it happens; every other signal that would end the process
// runs the safety hooks (RTS dropped, temporary files removed) and then dies
// as it would have. The hooks also run at a normal exit. Everything in a
// handler is async-signal-safe. The imaging kit is told to install none of
// its own, so these stay in charge.
#include "platform/signals.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

#include "platform/keyboard.h"

namespace platform {
namespace {

constexpr int kMaxHooks                    = 8;
std::atomic<SafetyHook> g_hooks[kMaxHooks] = {};
constexpr int kBreakSignals[]              = {SIGINT, SIGTERM, SIGHUP};
constexpr int kFatalSignals[]              = {SIGSEGV, SIGBUS,  SIGFPE,    SIGILL,  SIGABRT,
                                              SIGQUIT, SIGTRAP, SIGSYS,    SIGUSR1, SIGUSR2,
                                              SIGALRM, SIGXCPU, SIGXFSZ,   SIGVTALRM};
constexpr int kBreakCount = static_cast<int>(sizeof kBreakSignals / sizeof kBreakSignals[0]);
constexpr int kFatalCount = static_cast<int>(sizeof kFatalSignals / sizeof kFatalSignals[0]);

struct SignalState {
    bool installed         = false;
    bool atexit_registered = false;
    struct sigaction old_break[kBreakCount]{};
    struct sigaction old_fatal[kFatalCount]{};
    struct sigaction old_pipe {};
};
SignalState g_signals;

void OnBreakSignal(int) {
    RequestBreak();
}

void OnFatalSignal(int signal_number) {
    RunSafetyHooks();
    // Die with the default action of the signal.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

void RunHooksAtExit() {
    RunSafetyHooks();
}

}  // namespace

void InstallSignalHandlers() {
    if (g_signals.installed) return;
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = OnBreakSignal;
    action.sa_flags   = SA_RESTART;
    for (int i = 0; i < kBreakCount; ++i) sigaction(kBreakSignals[i], &action, &g_signals.old_break[i]);
    action.sa_handler = OnFatalSignal;
    action.sa_flags   = static_cast<int>(SA_RESETHAND);
    for (int i = 0; i < kFatalCount; ++i) sigaction(kFatalSignals[i], &action, &g_signals.old_fatal[i]);
    action.sa_handler = SIG_IGN;
    action.sa_flags   = 0;
    sigaction(SIGPIPE, &action, &g_signals.old_pipe);
    if (!g_signals.atexit_registered) {
        std::atexit(RunHooksAtExit);
        g_signals.atexit_registered = true;
    }
    g_signals.installed = true;
}

void RemoveSignalHandlers() {
    if (!g_signals.installed) return;
    for (int i = 0; i < kBreakCount; ++i) sigaction(kBreakSignals[i], &g_signals.old_break[i], nullptr);
    for (int i = 0; i < kFatalCount; ++i) sigaction(kFatalSignals[i], &g_signals.old_fatal[i], nullptr);
    sigaction(SIGPIPE, &g_signals.old_pipe, nullptr);
    g_signals.installed = false;
}

bool AddSafetyHook(SafetyHook hook) {
    for (auto& slot : g_hooks) {
        SafetyHook expected = nullptr;
        if (slot.load() == hook) return true;
        if (slot.compare_exchange_strong(expected, hook)) return true;
    }
    return false;
}

void RunSafetyHooks() {
    for (auto& slot : g_hooks) {
        const SafetyHook hook = slot.load();
        if (hook != nullptr) hook();
    }
}

void ClearSafetyHooks() {
    for (auto& slot : g_hooks) slot.store(nullptr);
}

}  // namespace platform
