// Key scripts for unattended runs: keys, typed text, named keys with
// Shift-/Ctrl-/Alt-, waits on real time, audio time, kept pictures, the end
// of a receive source or of a transmission (each with an optional timeout),
// and screenshots. The keyboard asks the running script for its next key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// What the waits look at; the transmitter and receiver fill these in.
// Defaults answer "nothing running".
struct ScriptProbe {
    double (*audio_seconds)()   = nullptr;  // position of the running stream, < 0 none
    uint32_t (*pictures_kept)() = nullptr;  // received pictures kept since start
    bool (*rx_source_ended)()   = nullptr;  // the receive source was read to its end
    bool (*tx_running)()        = nullptr;  // a transmission is running
};
extern ScriptProbe g_script_probe;

enum class ScriptOp : uint8_t {
    Key,           // code, and scan when code is 0
    Text,          // text holds the character codes of a quoted text, keyed one by one
    WaitTime,      // real time
    WaitAudio,     // audio time of the running stream
    WaitPictures,  // count
    WaitRxEnd,
    WaitTxEnd,
    Shot,  // text holds the path
    MouseMove,    // count holds x << 16 | y (screen pixel)
    MouseButton,  // code: bit 1 left, 2 right; scan: 1 down, 0 up
};

struct ScriptStep {
    ScriptOp op         = ScriptOp::Key;
    uint8_t code        = 0;
    uint8_t scan        = 0;
    uint32_t count      = 0;   // WaitPictures
    int64_t duration_ms = 0;   // WaitTime, WaitAudio
    int64_t timeout_ms  = -1;  // -1: no timeout
    std::string text;          // Shot: the path; Text: the codes, held once
    std::string token;         // as written (a long text shortened), for messages
};

// Parses a script; false with a message naming the bad token.
bool ParseKeyScript(const std::string& script, std::vector<ScriptStep>* steps, std::string* error);
// Looks up one named key ("Alt-X", "F6", "Ctrl-Enter"); false when unknown.
bool NamedKey(const std::string& name, uint8_t* code, uint8_t* scan);

// The running script.
void LoadKeyScript(std::vector<ScriptStep> steps);
void ResetKeyScript();
bool KeyScriptActive();  // steps remain
// Runs the waits and shots that are due and returns true with the next key
// when one is available now; its release follows at once.
bool KeyScriptNextKey(uint8_t* code, uint8_t* scan);
// Called when a wait times out: default prints the step on standard error
// and ends the run with exit code 3. Tests replace it.
extern void (*g_script_timeout)(const ScriptStep& step);

}  // namespace platform
