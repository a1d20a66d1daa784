// Key scripts: parsing the tokens (keys, "text", named keys, waits with
// optional timeouts, shots) and running them step by step as the program
// looks for keys. Waits never block: a key is simply not there yet.
#include "platform/key_script.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/bios_keys.h"
#include "platform/mouse.h"
#include "platform/surface.h"

namespace platform {

// Turns a script string into a list of steps and then hands out keys from that list one poll at a
// time. ParseKeyScript only builds the list and touches no running state; LoadKeyScript installs
// it, and KeyScriptNextKey moves a cursor through it. A poll carries out shots, mouse steps and
// finished waits on its way, and stops at the first key or at a step that must still wait.
// Progress lives in g_script between polls, so a wait advances only while the program keeps asking
// for keys. The probe's callbacks tell the waits about audio, pictures and transmissions.
ScriptProbe g_script_probe;

namespace {

// Does not return, so under this handler a script never goes on past a timed-out wait. _Exit need
// not write out buffered output, hence the flush of every stream before it.
void DefaultTimeout(const ScriptStep& step) {
    std::fprintf(stderr, "Key script: %s timed out\n", step.token.c_str());
    // Threads still run (receive, serial): static destructors must not run
    // under them, which would abort instead of ending with the code.
    std::fflush(nullptr);
    std::_Exit(3);
}

// Progress of the one running script. The fields after the cursor belong to the step it stands on,
// apart from the mouse fields, which carry over from a mouse step to the one after it.
struct ScriptState {
    std::vector<ScriptStep> steps;
    size_t next           = 0;
    size_t text_next      = 0;   // the next character of a Text step
    // Tells the first poll of a wait from later ones, so that the start time is taken once and not
    // moved on by each poll.
    bool waiting          = false;
    int64_t wait_start_ms = 0;
    // The position seen at the previous poll, or -1 when no stream was running then; audio_passed
    // sums the differences between polls.
    double audio_last     = -1.0;
    double audio_passed   = 0.0;
    // After a mouse token, the next token waits until the program read the
    // mouse (at most kMouseWaitMs).
    bool mouse_pending       = false;
    // MouseReadCount() as it stood just after the mouse step was applied; a different count later
    // means the program has looked.
    uint32_t mouse_reads     = 0;
    int64_t mouse_applied_ms = 0;
};
constexpr int64_t kMouseWaitMs = 5000;

// Nothing here locks this state, so loading, resetting and polling must not overlap on different
// threads.
ScriptState g_script;

// The steady clock does not jump when the system time is set, so waits keep their length. Its zero
// point is arbitrary: only differences between two results mean something.
int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// ASCII-style comparison by byte. The casts matter because tolower is undefined for negative
// values, which a plain char above 127 may give.
bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

struct NamedBase {
    const char* name;
    BaseKey key;
};

// Names are matched without regard to case, and two spellings may share one key. One-character
// names would never be found here, since NamedKey settles those before it searches the table.
constexpr NamedBase kNames[] = {
    {    "Enter",     BaseKey::Enter},
    {   "Return",     BaseKey::Enter},
    {      "Esc",       BaseKey::Esc},
    {   "Escape",       BaseKey::Esc},
    {      "Tab",       BaseKey::Tab},
    {"Backspace", BaseKey::Backspace},
    {    "Space",     BaseKey::Space},
    {       "Up",        BaseKey::Up},
    {     "Down",      BaseKey::Down},
    {     "Left",      BaseKey::Left},
    {    "Right",     BaseKey::Right},
    {     "Home",      BaseKey::Home},
    {      "End",       BaseKey::End},
    {     "PgUp",      BaseKey::PgUp},
    {     "PgDn",      BaseKey::PgDn},
    {      "Ins",       BaseKey::Ins},
    {      "Del",       BaseKey::Del},
    {       "F1",        BaseKey::F1},
    {       "F2",        BaseKey::F2},
    {       "F3",        BaseKey::F3},
    {       "F4",        BaseKey::F4},
    {       "F5",        BaseKey::F5},
    {       "F6",        BaseKey::F6},
    {       "F7",        BaseKey::F7},
    {       "F8",        BaseKey::F8},
    {       "F9",        BaseKey::F9},
    {      "F10",       BaseKey::F10},
};

// "2s", "500ms", "1.5s" -> milliseconds; false when malformed.
bool ParseDuration(std::string_view text, int64_t* ms) {
    double scale = 0;
    // "ms" must be tested before "s", because "500ms" also ends in s and would leave "500m" as its
    // number.
    if (text.size() > 2 && text.substr(text.size() - 2) == "ms") {
        scale = 1;
        text.remove_suffix(2);
    } else if (text.size() > 1 && text.back() == 's') {
        scale = 1000;
        text.remove_suffix(1);
    } else {
        return false;
    }
    const std::string number(text);
    // Letting only digits and dots through keeps out forms strtod would accept, such as signs,
    // exponents, hex and "inf".
    if (number.empty() || number.find_first_not_of("0123456789.") != std::string::npos)
        return false;
    char* end          = nullptr;
    const double value = std::strtod(number.c_str(), &end);
    // The end check rejects a number read only in part: "1.2.3s" stops at the second dot. The cap
    // of 1e9 keeps the scaled result at 1e12 ms or less, well inside int64_t. The half added below
    // rounds to the nearest millisecond, so "1.5s" gives 1500.
    if (end == nullptr || *end != 0 || value < 0 || value > 1e9) return false;
    *ms = static_cast<int64_t>(value * scale + 0.5);
    return true;
}

bool ParseCount(std::string_view text, uint32_t* count) {
    // Nine digits reach at most 999999999, which fits in 32 bits, so the conversion cannot
    // overflow.
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    *count = static_cast<uint32_t>(std::strtoul(std::string(text).c_str(), nullptr, 10));
    return true;
}

// A wait token "name[:arg][/timeout]".
bool ParseWait(const std::string& token, ScriptStep* step, std::string* error) {
    std::string_view body = token;
    const size_t slash    = body.find('/');
    // The timeout is cut off first, so the argument after the colon never contains it:
    // "wait-audio:2s/10s" gives a duration of 2000 and a timeout of 10000. Without a slash
    // timeout_ms keeps its -1, while "/0s" lets the wait fail at its first poll.
    if (slash != std::string_view::npos) {
        if (!ParseDuration(body.substr(slash + 1), &step->timeout_ms)) {
            *error = "bad timeout in \"" + token + "\"";
            return false;
        }
        body = body.substr(0, slash);
    }
    const size_t colon          = body.find(':');
    const std::string_view name = body.substr(0, colon);
    const std::string_view arg =
        colon == std::string_view::npos ? std::string_view{} : body.substr(colon + 1);
    // Kept apart from an empty arg so that "wait-rx-end:" with a bare colon is refused.
    const bool has_arg = colon != std::string_view::npos;
    if (name == "wait" && has_arg && ParseDuration(arg, &step->duration_ms)) {
        step->op = ScriptOp::WaitTime;
    } else if (name == "wait-audio" && has_arg && ParseDuration(arg, &step->duration_ms)) {
        step->op = ScriptOp::WaitAudio;
    } else if (name == "wait-pictures" && has_arg && ParseCount(arg, &step->count)) {
        step->op = ScriptOp::WaitPictures;
    } else if (name == "wait-rx-end" && !has_arg) {
        step->op = ScriptOp::WaitRxEnd;
    } else if (name == "wait-tx-end" && !has_arg) {
        step->op = ScriptOp::WaitTxEnd;
    } else {
        *error = "bad wait \"" + token + "\"";
        return false;
    }
    return true;
}

// "mouse:X,Y", "mouse-down:left|right", "mouse-up:left|right".
bool ParseMouse(const std::string& token, ScriptStep* step, std::string* error) {
    step->token = token;
    if (token.rfind("mouse:", 0) == 0) {
        const std::string_view arg = std::string_view(token).substr(6);
        const size_t comma         = arg.find(',');
        uint32_t x = 0, y = 0;
        // The limits also make both values fit the 16-bit halves used below. A second comma fails
        // in ParseCount, as it is not a digit.
        if (comma == std::string_view::npos || !ParseCount(arg.substr(0, comma), &x) ||
            !ParseCount(arg.substr(comma + 1), &y) || x > 639 || y > 479) {
            *error = "bad mouse position \"" + token + "\" (mouse:X,Y on the 640 x 480 screen)";
            return false;
        }
        step->op    = ScriptOp::MouseMove;
        // "mouse:320,240" is stored as 320 * 65536 + 240 = 20971760; KeyScriptNextKey splits it
        // again with a shift and a mask.
        step->count = x << 16 | y;
        return true;
    }
    const bool down = token.rfind("mouse-down:", 0) == 0;
    // Skips the 11 or 9 characters of the matching prefix. With neither prefix the whole token
    // stays, and since it starts with "mouse" it can equal neither button name and ends in the
    // error below.
    const std::string_view button =
        std::string_view(token).substr(down ? 11 : token.rfind("mouse-up:", 0) == 0 ? 9 : 0);
    if (button == "left" || button == "right") {
        step->op   = ScriptOp::MouseButton;
        step->code = button == "left" ? 1 : 2;
        step->scan = down ? 1 : 0;
        return true;
    }
    *error = "bad mouse token \"" + token + "\" (mouse-down:left|right, mouse-up:left|right)";
    return false;
}

ScriptStep KeyStep(uint8_t code, uint8_t scan, const std::string& token) {
    ScriptStep step;
    step.op    = ScriptOp::Key;
    step.code  = code;
    step.scan  = scan;
    step.token = token;
    return step;
}

}  // namespace

// If a replacement handler returns, the script goes on with the step after the wait.
void (*g_script_timeout)(const ScriptStep& step) = DefaultTimeout;

// Strips at most one modifier, then resolves the rest as a single character or a table name;
// BiosKey has the last word on whether the combination has a code. code and scan are for use only
// when the result is true.
bool NamedKey(const std::string& name, uint8_t* code, uint8_t* scan) {
    std::string_view rest = name;
    KeyMod mod            = KeyMod::None;
    struct Prefix {
        const char* text;
        KeyMod mod;
    };
    for (const Prefix& p : {
             Prefix{"Shift-", KeyMod::Shift},
             Prefix{ "Ctrl-",  KeyMod::Ctrl},
             Prefix{  "Alt-",   KeyMod::Alt}
    }) {
        const std::string_view prefix = p.text;
        // The strict size test leaves a bare "Alt-" unstripped, so it fails as an unknown name
        // instead of leaving an empty key.
        if (rest.size() > prefix.size() && EqualNoCase(rest.substr(0, prefix.size()), prefix)) {
            mod = p.mod;
            rest.remove_prefix(prefix.size());
            // Only one prefix is taken: "Ctrl-Alt-X" leaves "Alt-X", which is in no table and is
            // refused.
            break;
        }
    }
    if (rest.size() == 1) {
        const auto c = static_cast<unsigned char>(rest[0]);
        if (mod == KeyMod::None) return false;  // single keys are not named keys
        if (std::isalpha(c))
            return BiosKey(BaseKey::Letter, static_cast<char>(std::tolower(c)), mod, code, scan);
        if (std::isdigit(c)) return BiosKey(BaseKey::Digit, static_cast<char>(c), mod, code, scan);
        if (c == '-') return BiosKey(BaseKey::Minus, '-', mod, code, scan);
        if (c == '=') return BiosKey(BaseKey::Equals, '=', mod, code, scan);
        return false;
    }
    for (const NamedBase& n : kNames) {
        if (EqualNoCase(rest, n.name)) return BiosKey(n.key, 0, mod, code, scan);
    }
    return false;
}

// Steps are collected in a local list and moved to the caller only at the end, so a failed parse
// leaves *steps as it was. An empty or all-blank script succeeds with no steps.
bool ParseKeyScript(const std::string& script, std::vector<ScriptStep>* steps, std::string* error) {
    std::vector<ScriptStep> out;
    size_t i       = 0;
    const size_t n = script.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(script[i]);
        if (std::isspace(c)) {
            ++i;
            continue;
        }
        if (c == '"') {
            // Text: every character up to the closing quote; \" and \\ escape.
            const size_t start = i++;
            std::string text;
            bool closed = false;
            while (i < n) {
                char ch = script[i++];
                // Before other characters the backslash is an ordinary one: \n in a script types a
                // backslash and an n. A line break in a text has to be a real one.
                if (ch == '\\' && i < n && (script[i] == '"' || script[i] == '\\')) {
                    ch = script[i++];
                } else if (ch == '"') {
                    closed = true;
                    break;
                }
                text.push_back(ch);
            }
            // Messages name a long text by its start only.
            std::string token = script.substr(start, std::min<size_t>(i - start, 40));
            if (i - start > 40) token += "...";
            if (!closed) {
                *error = "unterminated text " + token;
                return false;
            }
            for (char& ch : text) {
                const auto u = static_cast<uint8_t>(ch);
                // A real line break becomes Enter's code 13. Other control characters, a carriage
                // return included, are refused below.
                if (u == '\n') {
                    ch = 13;
                } else if (u == '\t') {
                    ch = 9;
                } else if (u < 32 || u > 126) {
                    *error = "text " + token + " holds a character that is not a key";
                    return false;
                }
            }
            // An empty text would give no key, so it makes no step.
            if (text.empty()) continue;
            ScriptStep step;
            step.op    = ScriptOp::Text;
            step.text  = std::move(text);
            step.token = std::move(token);
            out.push_back(std::move(step));
            continue;
        }
        // A bare token runs to the next white space, so a shot's path cannot contain blanks and a
        // quote inside it is just a character.
        const size_t start = i;
        while (i < n && !std::isspace(static_cast<unsigned char>(script[i]))) ++i;
        const std::string token = script.substr(start, i - start);
        // Single characters are settled here with their own code, case kept, because NamedKey
        // refuses them when they have no modifier.
        if (token.size() == 1) {
            if (c < 33 || c > 126) {
                *error = "\"" + token + "\" is not a key";
                return false;
            }
            out.push_back(KeyStep(c, 0, token));
            continue;
        }
        if (token.rfind("shot:", 0) == 0) {
            if (token.size() == 5) {
                *error = "shot: needs a file name";
                return false;
            }
            ScriptStep step;
            step.op    = ScriptOp::Shot;
            step.text  = token.substr(5);
            step.token = token;
            out.push_back(step);
            continue;
        }
        // The whole prefix is claimed, so a misspelt mouse token gets ParseMouse's message and not
        // "unknown key"; the wait tokens below work the same way.
        if (token.rfind("mouse", 0) == 0) {
            ScriptStep step;
            if (!ParseMouse(token, &step, error)) return false;
            out.push_back(step);
            continue;
        }
        if (token.rfind("wait", 0) == 0) {
            ScriptStep step;
            step.token = token;
            if (!ParseWait(token, &step, error)) return false;
            out.push_back(step);
            continue;
        }
        uint8_t code = 0;
        uint8_t scan = 0;
        if (!NamedKey(token, &code, &scan)) {
            *error = "unknown key \"" + token + "\"";
            return false;
        }
        out.push_back(KeyStep(code, scan, token));
    }
    *steps = std::move(out);
    return true;
}

void LoadKeyScript(std::vector<ScriptStep> steps) {
    // Replacing the whole state drops a half-typed text, a wait in progress and a pending mouse
    // step of the former script. The probe and the timeout handler stay as they are.
    g_script       = ScriptState{};
    g_script.steps = std::move(steps);
}

void ResetKeyScript() {
    // Unlike LoadKeyScript, this also clears the probe callbacks and puts the default timeout
    // handler back.
    g_script         = ScriptState{};
    g_script_probe   = ScriptProbe{};
    g_script_timeout = DefaultTimeout;
}

bool KeyScriptActive() {
    return g_script.next < g_script.steps.size();
}

namespace {

// True when the wait of `step` is over.
bool WaitDone(const ScriptStep& step, int64_t now_ms) {
    switch (step.op) {
        case ScriptOp::WaitTime:
            return now_ms - g_script.wait_start_ms >= step.duration_ms;
        case ScriptOp::WaitAudio: {
            const double pos =
                g_script_probe.audio_seconds != nullptr ? g_script_probe.audio_seconds() : -1.0;
            // Positions of 1.0, 1.4 and then 0.2 seconds add 0.4 and 0.2, giving 0.6. After a gap
            // without a stream, the first position only sets a new base and adds nothing.
            if (pos >= 0) {
                // A position that falls back belongs to a new stream from 0.
                if (g_script.audio_last >= 0 && pos >= g_script.audio_last)
                    g_script.audio_passed += pos - g_script.audio_last;
                else if (g_script.audio_last >= 0)
                    g_script.audio_passed += pos;
                g_script.audio_last = pos;
            } else {
                g_script.audio_last = -1.0;
            }
            return g_script.audio_passed * 1000.0 >= static_cast<double>(step.duration_ms);
        }
        case ScriptOp::WaitPictures:
            // Compares with the total kept, not with the number since this wait began, so it may
            // be over at once. Without a probe it is never done and only a timeout ends it.
            return g_script_probe.pictures_kept != nullptr &&
                   g_script_probe.pictures_kept() >= step.count;
        case ScriptOp::WaitRxEnd:
            return g_script_probe.rx_source_ended != nullptr && g_script_probe.rx_source_ended();
        case ScriptOp::WaitTxEnd:
            // Means "nothing is transmitting now": it is also over when a transmission has not yet
            // begun or no probe is set.
            return g_script_probe.tx_running == nullptr || !g_script_probe.tx_running();
        case ScriptOp::Key:
        case ScriptOp::Text:
        case ScriptOp::Shot:
        case ScriptOp::MouseMove:
        case ScriptOp::MouseButton:
            return true;
    }
    return true;
}

}  // namespace

// Returns at most one key per call. False means either that the script has ended or that a step is
// still waiting; KeyScriptActive tells the two apart. The keyboard asks only when its own queue is
// empty, so a step after a key runs once that key has been taken.
bool KeyScriptNextKey(uint8_t* code, uint8_t* scan) {
    while (g_script.next < g_script.steps.size()) {
        // Checked before the next step whatever its kind, so two mouse steps in a row cannot
        // overwrite each other before the program sees the first, unless the time limit has
        // passed.
        if (g_script.mouse_pending) {
            if (MouseReadCount() == g_script.mouse_reads &&
                NowMs() - g_script.mouse_applied_ms < kMouseWaitMs)
                return false;
            g_script.mouse_pending = false;
        }
        const ScriptStep& step = g_script.steps[g_script.next];
        if (step.op == ScriptOp::MouseMove || step.op == ScriptOp::MouseButton) {
            if (step.op == ScriptOp::MouseMove)
                ScriptMouseMove(static_cast<int>(step.count >> 16), static_cast<int>(step.count & 0xFFFF));
            else
                ScriptMouseButton(step.code, step.scan != 0);
            g_script.mouse_pending    = true;
            // Taken after the event is applied, so that reads made before it do not count as
            // having seen it.
            g_script.mouse_reads      = MouseReadCount();
            g_script.mouse_applied_ms = NowMs();
            ++g_script.next;
            continue;
        }
        if (step.op == ScriptOp::Key) {
            *code = step.code;
            *scan = step.scan;
            ++g_script.next;
            return true;
        }
        if (step.op == ScriptOp::Text) {
            // The parser makes no empty texts, but a list built by hand may hold one; it is passed
            // over without giving a key.
            const bool any = g_script.text_next < step.text.size();
            if (any) {
                *code = static_cast<uint8_t>(step.text[g_script.text_next++]);
                *scan = 0;
            }
            // The cursor moves on together with the last character, and text_next returns to 0 for
            // the next Text step.
            if (g_script.text_next >= step.text.size()) {
                g_script.text_next = 0;
                ++g_script.next;
            }
            if (any) return true;
            continue;
        }
        if (step.op == ScriptOp::Shot) {
            WriteScreenPng(step.text.c_str());
            ++g_script.next;
            continue;
        }
        const int64_t now = NowMs();
        // The clock starts when the wait is first reached, not when the script is loaded. Taking
        // the current audio position as the base leaves out audio played before the wait.
        if (!g_script.waiting) {
            g_script.waiting       = true;
            g_script.wait_start_ms = now;
            g_script.audio_passed  = 0.0;
            g_script.audio_last =
                g_script_probe.audio_seconds != nullptr ? g_script_probe.audio_seconds() : -1.0;
        }
        // Tested before the timeout, so a wait that is over in the same poll as its limit counts
        // as done. "wait:2s/500ms" polled after 600 ms is not done, and 600 >= 500 makes it time
        // out.
        const bool done = WaitDone(step, now);
        if (!done && !(step.timeout_ms >= 0 && now - g_script.wait_start_ms >= step.timeout_ms))
            return false;
        // The state is moved on before the handler is called, so a handler that returns finds the
        // script already past this wait.
        g_script.waiting = false;
        ++g_script.next;
        if (!done) g_script_timeout(step);
    }
    return false;
}

}  // namespace platform
