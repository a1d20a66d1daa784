// Terminal keys: raw standard input (no line editing, no echo, no signals
// from Ctrl-C, which arrives as a byte and becomes a break as in the window),
// output processing kept so messages still end their lines. Escape sequences
// of the xterm and VT families: cursor keys, Home, End, PgUp, PgDn, Ins,
// Del, F1 to F10, with Shift, Alt or Ctrl where the terminal reports them.
#include "platform/terminal_keys.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/bios_keys.h"
#include "platform/keyboard.h"
#include "platform/signals.h"

namespace platform {
namespace {

struct TerminalState {
    volatile bool active = false;
    termios saved{};
};
TerminalState g_terminal;

bool Key(BaseKey base, char ch, KeyMod mod, std::vector<TerminalKey>* out) {
    TerminalKey k;
    if (!BiosKey(base, ch, mod, &k.code, &k.scan)) return false;
    out->push_back(k);
    return true;
}

// xterm's modifier parameter: 2 Shift, 3 Alt, 5 Ctrl (one of them at a time).
KeyMod ModFromParameter(int p) {
    switch (p) {
        case 2:
            return KeyMod::Shift;
        case 3:
            return KeyMod::Alt;
        case 5:
            return KeyMod::Ctrl;
        default:
            return KeyMod::None;
    }
}

// The key of "ESC [ number ~".
bool TildeKey(int number, BaseKey* base) {
    struct Entry {
        int number;
        BaseKey base;
    };
    constexpr Entry kTilde[] = {
        { 1, BaseKey::Home}, { 2,  BaseKey::Ins}, { 3, BaseKey::Del}, { 4, BaseKey::End},
        { 5, BaseKey::PgUp}, { 6, BaseKey::PgDn}, { 7, BaseKey::Home}, { 8, BaseKey::End},
        {11,   BaseKey::F1}, {12,   BaseKey::F2}, {13,  BaseKey::F3}, {14,  BaseKey::F4},
        {15,   BaseKey::F5}, {17,   BaseKey::F6}, {18,  BaseKey::F7}, {19,  BaseKey::F8},
        {20,   BaseKey::F9}, {21,  BaseKey::F10},
    };
    for (const Entry& e : kTilde) {
        if (e.number == number) {
            *base = e.base;
            return true;
        }
    }
    return false;
}

// The key of a final letter of "ESC [" or "ESC O".
bool LetterKey(uint8_t final, BaseKey* base) {
    switch (final) {
        case 'A':
            *base = BaseKey::Up;
            return true;
        case 'B':
            *base = BaseKey::Down;
            return true;
        case 'C':
            *base = BaseKey::Right;
            return true;
        case 'D':
            *base = BaseKey::Left;
            return true;
        case 'H':
            *base = BaseKey::Home;
            return true;
        case 'F':
            *base = BaseKey::End;
            return true;
        case 'P':
            *base = BaseKey::F1;
            return true;
        case 'Q':
            *base = BaseKey::F2;
            return true;
        case 'R':
            *base = BaseKey::F3;
            return true;
        case 'S':
            *base = BaseKey::F4;
            return true;
        default:
            return false;
    }
}

// A plain byte (not Esc): Return, Backspace, Tab, control codes, text.
void PlainByte(uint8_t c, KeyMod mod, std::vector<TerminalKey>* out) {
    if (c == 3) {
        TerminalKey k;
        k.code      = 3;
        k.break_key = true;
        out->push_back(k);
        return;
    }
    if (c == 13) {
        Key(BaseKey::Enter, 0, mod, out);
        return;
    }
    if (c == 10) {  // Ctrl-Return
        Key(BaseKey::Enter, 0, KeyMod::Ctrl, out);
        return;
    }
    if (c == 127 || c == 8) {
        Key(BaseKey::Backspace, 0, mod, out);
        return;
    }
    if (c == 9) {
        Key(BaseKey::Tab, 0, mod, out);
        return;
    }
    if (c >= 1 && c <= 26) {
        Key(BaseKey::Letter, static_cast<char>('a' + c - 1), KeyMod::Ctrl, out);
        return;
    }
    if (c < 32 || c >= 127) return;
    if (mod == KeyMod::Alt) {
        if (c >= 'a' && c <= 'z') Key(BaseKey::Letter, static_cast<char>(c), mod, out);
        else if (c >= 'A' && c <= 'Z') Key(BaseKey::Letter, static_cast<char>(c - 'A' + 'a'), mod, out);
        else if (c >= '0' && c <= '9') Key(BaseKey::Digit, static_cast<char>(c), mod, out);
        else if (c == '-') Key(BaseKey::Minus, 0, mod, out);
        else if (c == '=') Key(BaseKey::Equals, 0, mod, out);
        else if (c == ' ') Key(BaseKey::Space, 0, mod, out);
        return;
    }
    TerminalKey k;
    k.code = c;
    out->push_back(k);
}

// Async-signal-safe: one tcsetattr of the saved state.
void RestoreAtExit() {
    if (g_terminal.active) tcsetattr(STDIN_FILENO, TCSANOW, &g_terminal.saved);
}

}  // namespace

std::vector<TerminalKey> ParseTerminalKeys(const uint8_t* bytes, std::size_t count) {
    std::vector<TerminalKey> out;
    std::size_t i = 0;
    while (i < count) {
        const uint8_t c = bytes[i++];
        if (c != 27) {
            PlainByte(c, KeyMod::None, &out);
            continue;
        }
        if (i >= count) {
            Key(BaseKey::Esc, 0, KeyMod::None, &out);
            break;
        }
        const uint8_t next = bytes[i];
        if (next != '[' && next != 'O') {
            if (next == 27) {  // Esc, Esc
                Key(BaseKey::Esc, 0, KeyMod::None, &out);
                continue;
            }
            ++i;
            PlainByte(next, KeyMod::Alt, &out);
            continue;
        }
        ++i;
        // Parameters: numbers separated by ';', then a final byte.
        int params[2]   = {0, 0};
        int n           = 0;
        uint8_t final   = 0;
        bool overlong   = false;
        while (i < count) {
            const uint8_t b = bytes[i++];
            if (b >= '0' && b <= '9') {
                if (params[n] < 1000) params[n] = params[n] * 10 + (b - '0');
            } else if (b == ';') {
                if (n < 1) ++n;
                else overlong = true;
            } else {
                final = b;
                break;
            }
        }
        if (final == 0 || overlong) continue;  // cut off or not a key: dropped
        const KeyMod mod = ModFromParameter(params[1]);
        BaseKey base     = BaseKey::Esc;
        if (final == '~') {
            if (TildeKey(params[0], &base)) Key(base, 0, mod, &out);
        } else if (final == 'Z' && next == '[') {
            Key(BaseKey::Tab, 0, KeyMod::Shift, &out);
        } else if (LetterKey(final, &base)) {
            Key(base, 0, mod, &out);
        }
    }
    return out;
}

bool StartTerminalKeys() {
    if (g_terminal.active) return true;
    if (isatty(STDIN_FILENO) == 0) return false;
    termios saved{};
    if (tcgetattr(STDIN_FILENO, &saved) != 0) return false;
    termios raw = saved;
    raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IXON | ISTRIP));
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
    raw.c_cc[VMIN]  = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return false;
    g_terminal.saved  = saved;
    g_terminal.active = true;
    // Back to the terminal's own mode at exit and on a fatal signal too.
    static bool registered = false;
    if (!registered) {
        if (!AddSafetyHook(RestoreAtExit)) std::atexit(RestoreAtExit);
        registered = true;
    }
    return true;
}

bool TerminalKeysActive() {
    return g_terminal.active;
}

void PollTerminalKeys() {
    if (!g_terminal.active) return;
    uint8_t buffer[256];
    for (;;) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (poll(&input, 1, 0) <= 0 || (input.revents & POLLIN) == 0) return;
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) return;
        for (const TerminalKey& k : ParseTerminalKeys(buffer, static_cast<std::size_t>(got))) {
            if (k.break_key) {
                RequestBreak();
                continue;
            }
            if (k.code != 0)
                QueueKey(k.code);
            else
                QueueExtendedKey(k.scan);
            NoteKeyEvent(true);  // a terminal reports no releases
        }
    }
}

void StopTerminalKeys() {
    if (!g_terminal.active) return;
    tcsetattr(STDIN_FILENO, TCSANOW, &g_terminal.saved);
    g_terminal.active = false;
}

}  // namespace platform
