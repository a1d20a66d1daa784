// The text console of start-up: messages on standard output exactly as
// given, the bell as its own output, and the one-key waits before the
// window (key script first, then the terminal, else no wait).
#include "platform/console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/key_script.h"
#include "platform/keyboard.h"

namespace platform {

void ConsoleWrite(const char* text) {
    if (text == nullptr) return;
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void ConsoleBell() {
    std::fputc(7, stdout);
    std::fflush(stdout);
}

int ConsoleWaitKey() {
    uint8_t code = 0;
    uint8_t scan = 0;
    if (KeyScriptActive()) {
        // Script waits still apply here; poll them like a key loop would.
        while (KeyScriptActive()) {
            if (KeyScriptNextKey(&code, &scan)) return code != 0 ? code : scan;
            usleep(10000);
        }
        return 0;
    }
    if (isatty(STDIN_FILENO) == 0) return 0;
    // One key, without waiting for Return and without echo.
    termios saved{};
    if (tcgetattr(STDIN_FILENO, &saved) != 0) return 0;
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN]  = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    // Poll so that Ctrl-C (a break) ends the wait too.
    unsigned char c = 0;
    ssize_t got     = 0;
    while (BreakFlag.load() == 0) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&input, 1, 50);
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0) {
            got = read(STDIN_FILENO, &c, 1);
            break;
        }
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    if (BreakFlag.load() != 0) return 3;
    return got == 1 ? c : 0;
}

}  // namespace platform
