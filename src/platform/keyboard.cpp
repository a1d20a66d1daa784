// The keyboard: a queue of BIOS codes filled by the window's events and the
// key script, one key of push-back, the release state, and breaks that a
// signal handler may raise (a lock-free counter turned into Ctrl-C keys).
#include "platform/keyboard.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/display.h"
#include "platform/key_script.h"
#include "platform/notices.h"
#include "platform/terminal_keys.h"

namespace platform {
namespace {

struct KeyboardState {
    std::deque<uint8_t> queue;
    int pushed_back   = -1;
    bool last_release = true;
};

KeyboardState g_keyboard;
std::mutex g_keyboard_lock;
// Set when nothing can ever type (headless, no script, no terminal).
const char* g_no_key_source = nullptr;
// Raised by RequestBreak, which may run in a signal handler: no lock there.
std::atomic<uint32_t> g_pending_breaks{0};

void TakePendingBreaks() {
    uint32_t n = g_pending_breaks.exchange(0);
    std::lock_guard<std::mutex> hold(g_keyboard_lock);
    for (; n > 0; --n) g_keyboard.queue.push_back(3);
}

// Brings in what the window and the script have for us; true when a key waits.
bool Refill() {
    PumpEvents();
    PollTerminalKeys();
    ShowPendingDeviceNotice();
    PresentThrottled();
    TakePendingBreaks();
    {
        std::lock_guard<std::mutex> hold(g_keyboard_lock);
        if (g_keyboard.pushed_back >= 0 || !g_keyboard.queue.empty()) return true;
    }
    uint8_t code = 0;
    uint8_t scan = 0;
    if (!KeyScriptNextKey(&code, &scan)) return false;
    if (code == 3) {
        // A scripted Ctrl-C is a break, as it is in the window.
        RequestBreak();
        TakePendingBreaks();
        NoteKeyEvent(true);
        return true;
    }
    std::lock_guard<std::mutex> hold(g_keyboard_lock);
    g_keyboard.queue.push_back(code);
    if (code == 0) g_keyboard.queue.push_back(scan);
    g_keyboard.last_release = true;  // a script key is released at once
    return true;
}

// The keyboard buffer holds kKeyQueueKeys keys, as the BIOS buffer did: a
// held key's repeats beyond it are dropped instead of piling up behind a
// long function (a held F5 must not save dozens of pictures). Lock held.
bool QueueFull() {
    std::size_t keys = 0;
    for (std::size_t i = 0; i < g_keyboard.queue.size(); i += g_keyboard.queue[i] == 0 ? 2u : 1u) ++keys;
    return keys >= kKeyQueueKeys;
}

bool Take(int* code) {
    std::lock_guard<std::mutex> hold(g_keyboard_lock);
    if (g_keyboard.pushed_back >= 0) {
        *code                  = g_keyboard.pushed_back;
        g_keyboard.pushed_back = -1;
        return true;
    }
    if (g_keyboard.queue.empty()) return false;
    *code = g_keyboard.queue.front();
    g_keyboard.queue.pop_front();
    return true;
}

}  // namespace

bool KeyAvailable() {
    return Refill();
}

int ReadKey() {
    for (;;) {
        int code = 0;
        if (Refill() && Take(&code)) return code;
        if (g_no_key_source != nullptr) {
            std::fputs(g_no_key_source, stderr);
            std::exit(2);
        }
        WaitForKey(100);
    }
}

void PushBackKey(int code) {
    std::lock_guard<std::mutex> hold(g_keyboard_lock);
    g_keyboard.pushed_back = code & 0xFF;
}

bool LastKeyEventWasRelease() {
    // The caller shows a pressed button while it waits: let it be seen.
    PresentThrottled();
    PumpEvents();
    std::lock_guard<std::mutex> hold(g_keyboard_lock);
    return g_keyboard.last_release;
}

bool WaitForKey(int timeout_ms) {
    using clock         = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0);
    for (;;) {
        if (Refill()) return true;
        const auto now = clock::now();
        if (now >= deadline) return false;
        // Wake at least every 10 ms: breaks and script waits are polled.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        const int slice = static_cast<int>(left < 10 ? (left > 0 ? left : 1) : 10);
        if (g_display.wait_event == nullptr || !g_display.wait_event(slice)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(slice));
        }
    }
}

void RefuseKeyWaits(const char* message) {
    g_no_key_source = message;
}

void RequestBreak() {
    BreakFlag.store(1);
    g_pending_breaks.fetch_add(1);
}

void QueueKey(uint8_t code) {
    std::lock_guard<std::mutex> hold(g_keyboard_lock);
    if (QueueFull()) return;
    g_keyboard.queue.push_back(code);
}

void QueueExtendedKey(uint8_t scan_code) {
    std::lock_guard<std::mutex> hold(g_keyboard_lock);
    if (QueueFull()) return;
    g_keyboard.queue.push_back(0);
    g_keyboard.queue.push_back(scan_code);
}

void NoteKeyEvent(bool release) {
    std::lock_guard<std::mutex> hold(g_keyboard_lock);
    g_keyboard.last_release = release;
}

void ResetKeyboard() {
    std::lock_guard<std::mutex> hold(g_keyboard_lock);
    g_keyboard = KeyboardState{};
    g_pending_breaks.store(0);
    BreakFlag.store(0);
}

}  // namespace platform
