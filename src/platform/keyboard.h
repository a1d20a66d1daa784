// Keyboard device: keys as the BIOS delivers them (a character code, or 0
// followed by the scan code of an extended key), one key of push-back, the
// key-release state of the keyboard controller, and the break flag that
// Ctrl-C, SIGINT, SIGTERM and closing the window set.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace platform {

// 1 after a break; cleared only by tests.
inline std::atomic<uint16_t> BreakFlag{0};

bool KeyAvailable();                 // a key (or the pushed-back key) is waiting
int ReadKey();                       // blocks until a key; extended keys give 0, then the scan code
void PushBackKey(int code);          // the next ReadKey returns it
bool LastKeyEventWasRelease();       // the keyboard controller's release bit
// Blocks until a key is available or timeout_ms passes (handling window events);
// returns KeyAvailable().
bool WaitForKey(int timeout_ms);
// What a break does: sets BreakFlag and puts Ctrl-C (3) into the keyboard.
void RequestBreak();

// Input side, for the display backends, the key script and tests. The queue
// holds at most kKeyQueueKeys keys; further ones are dropped.
inline constexpr std::size_t kKeyQueueKeys = 15;
void QueueKey(uint8_t code);               // a character code
void QueueExtendedKey(uint8_t scan_code);  // 0, then the scan code
void NoteKeyEvent(bool release);           // the latest key event was a key-up
void ResetKeyboard();                      // empty queue, no push-back, no break
// Nothing can type (headless, no key script, no terminal): the first key read
// that would wait prints the message on standard error and ends with exit 2.
void RefuseKeyWaits(const char* message);

}  // namespace platform
