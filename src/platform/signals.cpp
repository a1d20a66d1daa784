// Signal handling: SIGINT and SIGTERM request a break; fatal signals run
// the safety hooks (RTS dropped) and then die as they would have; the hooks
// also run at a normal exit. Everything in a handler is async-signal-safe.
#include "platform/signals.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

#include "platform/keyboard.h"

namespace platform {
namespace {

constexpr int kMaxHooks                    = 8;
std::atomic<SafetyHook> g_hooks[kMaxHooks] = {};
constexpr int kFatalSignals[]              = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

struct SignalState {
    bool installed         = false;
    bool atexit_registered = false;
    struct sigaction old_int {};
    struct sigaction old_term {};
    struct sigaction old_fatal[5]{};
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
    sigaction(SIGINT, &action, &g_signals.old_int);
    sigaction(SIGTERM, &action, &g_signals.old_term);
    action.sa_handler = OnFatalSignal;
    action.sa_flags   = static_cast<int>(SA_RESETHAND);
    for (int i = 0; i < 5; ++i) sigaction(kFatalSignals[i], &action, &g_signals.old_fatal[i]);
    if (!g_signals.atexit_registered) {
        std::atexit(RunHooksAtExit);
        g_signals.atexit_registered = true;
    }
    g_signals.installed = true;
}

void RemoveSignalHandlers() {
    if (!g_signals.installed) return;
    sigaction(SIGINT, &g_signals.old_int, nullptr);
    sigaction(SIGTERM, &g_signals.old_term, nullptr);
    for (int i = 0; i < 5; ++i) sigaction(kFatalSignals[i], &g_signals.old_fatal[i], nullptr);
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
