// Terminal bytes to BIOS keys: what xterm-like terminals send for the keys a
// station needs, each as the window would deliver it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/terminal_keys.h"

namespace {

// The keys as text: "c" for a character code, "0:s" for an extended key, "brk".
std::string Keys(const std::string& bytes) {
    const auto keys = platform::ParseTerminalKeys(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                  bytes.size());
    std::string out;
    for (const platform::TerminalKey& k : keys) {
        // The space goes in only between keys, so input that gives no keys comes out as an empty
        // string, which the row of dropped sequences expects.
        if (!out.empty()) out += ' ';
        // The break flag is looked at first, so such a key reads "brk" whatever its code and scan
        // hold. A nonzero code hides the scan; code 0 shows it, as in "0:72" for cursor up.
        if (k.break_key)
            out += "brk";
        else if (k.code != 0)
            out += std::to_string(k.code);
        else
            out += "0:" + std::to_string(k.scan);
    }
    return out;
}

TEST(TerminalKeys, BytesAndSequencesGiveTheKeysOfTheWindow) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* keys;
    };
    // A \x escape takes in every hex digit that follows it: "\x1bx" is Esc and x, but Esc and a
    // must be split as "\x1b" "a". A zero byte would end the row's string early.
    const Case cases[] = {
        {"text", "R?a", "82 63 97"},
        {"Return, Ctrl-Return, Tab, Backspace (DEL and BS)", "\r\n\t\x7f\b", "13 10 9 8 8"},
        {"Ctrl-D, Ctrl-Z", "\x04\x1a", "4 26"},
        {"Ctrl-C is a break", "\x03", "brk"},
        {"a lone Esc", "\x1b", "27"},
        {"Esc, Esc", "\x1b\x1b", "27 27"},
        {"cursor keys", "\x1b[A\x1b[B\x1b[C\x1b[D", "0:72 0:80 0:77 0:75"},
        {"Home and End, both forms", "\x1b[H\x1b[F\x1bOH\x1b[1~\x1b[4~", "0:71 0:79 0:71 0:71 0:79"},
        {"Ins, Del, PgUp, PgDn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", "0:82 0:83 0:73 0:81"},
        {"F1 to F4 (SS3) and F1 (tilde)", "\x1bOP\x1bOQ\x1bOR\x1bOS\x1b[11~", "0:59 0:60 0:61 0:62 0:59"},
        {"F5 to F10", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
         "0:63 0:64 0:65 0:66 0:67 0:68"},
        {"Shift-F6, Alt-F6, Ctrl-F8", "\x1b[17;2~\x1b[17;3~\x1b[19;5~", "0:89 0:109 0:101"},
        {"Shift-Tab", "\x1b[Z", "0:15"},
        {"Alt-X, Alt-x, Alt-W, Alt-F1 by xterm", "\x1bX\x1bx\x1bw\x1b[1;3P", "0:45 0:45 0:17 0:104"},
        {"a cut-off sequence and unknown ones are dropped", "\x1b[99~\x1b[1;2;3A\x1b[", ""},
        {"bytes above ASCII are dropped", "\xc3\xa9x", "120"},
    };
    for (const Case& c : cases) {
        // Names the row in a failure; EXPECT_EQ then lets the remaining rows run.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Keys(c.bytes), c.keys);
    }
}

}  // namespace
