// Platform options: zumir.conf (key = value) first, then the "--" options
// of the command line, which override it and are taken out of the argument
// list; paths become absolute; a key script is checked before the run.
#include "platform/options.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/key_script.h"

namespace platform {

// Turns configuration lines and command-line arguments into one Options value, and prints the help
// from the same table that drives the parsing. ParseOptions fills a local copy: ReadConf applies
// the file first, then the argv loop applies each option, and both go through FindOption and
// Apply, so a key has the same syntax and checks in either place. A later value replaces an
// earlier one. The caller's Options is written only when the result is Ok or Help, so a usage
// error leaves it as it was.
Options g_options;

void ResetOptions() {
    g_options = Options{};
}

namespace {

// The kind selects the branch of Apply that checks and stores a value. Flag may come without a
// value on the command line; the other kinds need a non-empty one.
enum class Kind : uint8_t { Flag, Text, Path, Number, Filter, Com, Bits, Camera, Rig };

struct OptionDef {
    const char* name;
    Kind kind;
    const char* help;
};

// The help strings have a form that OptionsHelpText relies on: text that starts with '=' or '.' is
// joined to the option name up to its first blank, and the rest is the description. A nullptr help
// leaves the entry out of the list, but the option is still accepted; com2 to com8 are covered by
// the com1 entry that way. A new entry also needs a branch in Apply, which compares the names
// again.
constexpr OptionDef kOptionDefs[] = {
    {     "headless",   Kind::Flag,"run without a window; the screen lives only in memory"                                   },
    {        "scale", Kind::Number,                          "=N       window scale 1 to 8 (default: the largest that fits the screen)"},
    {   "fullscreen",   Kind::Flag,                                 "start in full screen (Alt-Enter toggles)"},
    {         "keys",   Kind::Text,
     "=SCRIPT  key script: keys, \"text\", Alt-X, wait:2s, wait-pictures:N/120s, shot:F.png,\n"
     "                 mouse:X,Y mouse-down:left|right mouse-up:left|right (the next token\n"
     "                 waits until the program has read the mouse)"                  },
    {    "keys-file",   Kind::Path,                                     "=FILE    key script read from a file"},
    {   "screenshot",   Kind::Path,                              "=FILE.png write the screen as a PNG at exit"},
    {   "tx-picture",   Kind::Path,                       "=FILE   load a picture into the TX-window at start"},
    {      "tx-file",   Kind::Path,                      "=OUT.wav write each transmission into an audio file"},
    {     "tx-audio",   Kind::Text,                          "=NAME    playback device for the transmit audio"},
    {      "tx-wave",   Kind::Text,                     "=sine|square transmit wave (default sine, band-limited)"},
    {      "rx-file",   Kind::Path,                     "=IN.wav  receive from an audio file (WAV, FLAC, OGG)"},
    {      "rx-fast",   Kind::Flag,                    "read the receive file as fast as the display keeps up"},
    {     "rx-audio",   Kind::Text,                            "=NAME    capture device for the receive audio"},
    {    "rx-filter", Kind::Filter,                   "=off|LO,HI receive band-pass in Hz (default 1000,2500)"},
    {     "rx-front",   Kind::Text,     "=frequency|edges receive front end (default frequency: noise-robust)"},
    {   "auto-slant",   Kind::Text,
     "=on|off  each received picture straight at its own measured clock (default on)"},
    {       "rx-dsr",   Kind::Path,                "=DEVICE    time receive edges on a serial port's DSR line"},
    {         "com1",    Kind::Com, "..--com8=DEVICE|record:FILE  serial port devices (default /dev/ttyS0..7)"},
    {         "com2",    Kind::Com,                                                                    nullptr},
    {         "com3",    Kind::Com,                                                                    nullptr},
    {         "com4",    Kind::Com,                                                                    nullptr},
    {         "com5",    Kind::Com,                                                                    nullptr},
    {         "com6",    Kind::Com,                                                                    nullptr},
    {         "com7",    Kind::Com,                                                                    nullptr},
    {         "com8",    Kind::Com,                                                                    nullptr},
    {       "xms-kb", Kind::Number,      "=N      extended memory in KB, 0 to 65535 (default 65535; 0 = none)"},
    {       "dos-kb", Kind::Number,                     "=N      free conventional memory in KB (default 560)"},
    {"vesa-274-bits",   Kind::Bits,                           "=24|32 bits per pixel of mode 274 (default 32)"},
    {       "camera", Kind::Camera,          "=DEVICE|test  video capture device or the built-in test pattern"},
    {          "ptt",   Kind::Text,
     "=rts|dtr|cat|none how PTT keys the radio when the PTT setting is on (default rts:\n"
     "                 the serial port's RTS line; cat: a command to the rig through hamlib)"},
    {    "rig-model",    Kind::Rig,                "=N       hamlib rig model for --ptt=cat (--list-rigs)"},
    {     "rig-port",    Kind::Rig,             "=DEVICE  the rig's CAT port (or host:port for a network rig)"},
    {    "rig-speed",    Kind::Rig,                       "=BAUD    the CAT port's speed (default: the rig's)"},
};

// The match is exact and case-sensitive. The help and list options are not in the table, so
// ParseOptions handles them itself and zumir.conf refuses them as unknown keys.
const OptionDef* FindOption(const std::string& name) {
    for (const OptionDef& def : kOptionDefs) {
        if (name == def.name) return &def;
    }
    return nullptr;
}

// Only these lower-case words count. For other text, the empty string included, the result is
// false and *value is left alone, so Apply can report it.
bool ParseBool(const std::string& text, bool* value) {
    if (text == "1" || text == "yes" || text == "true" || text == "on") {
        *value = true;
        return true;
    }
    if (text == "0" || text == "no" || text == "false" || text == "off") {
        *value = false;
        return true;
    }
    return false;
}

// Accepts plain decimal digits only: a sign, a blank or a unit fails. The limit of 9 digits keeps
// the number at or below 999999999, which fits 32 bits, so strtoul cannot overflow before the
// comparison with max. *value is written only on success.
bool ParseNumber(const std::string& text, uint32_t max, uint32_t* value) {
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long v = std::strtoul(text.c_str(), nullptr, 10);
    if (v > max) return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

// Fixes a path to the directory current at parse time, so a later change of directory does not
// move it. The file need not exist. Normalising works on the text alone, so "a/../b.png" started
// in /home becomes /home/b.png without looking at the disk. If the current directory cannot be
// found, the path is returned unchanged.
std::string Absolute(const std::string& path) {
    if (path.empty()) return path;
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

// A key script file must be readable and parse before the run starts.
bool CheckScriptFile(const std::string& path, std::string* error) {
    std::string text;
    if (!ReadKeyFile(path, &text, error)) return false;
    // The steps are parsed only to find errors and are then dropped. Just the path is stored, and
    // LoadScripts reads and parses the file again at start-up.
    std::vector<ScriptStep> steps;
    std::string why;
    if (!ParseKeyScript(text, &steps, &why)) {
        *error = path + ": " + why;
        return false;
    }
    return true;
}

}  // namespace

bool ReadKeyFile(const std::string& path, std::string* text, std::string* error) {
    constexpr off_t kMaxBytes = 1 << 20;
    struct stat st {};
    // The type is checked before the file is opened, because opening a named pipe would wait for a
    // writer. When stat fails, as for a missing file, both checks are passed over and the failed
    // open below gives the message.
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        *error = path + " is not a plain file";
        return false;
    }
    // The limit itself is allowed: 1048576 bytes pass and one more is refused.
    if (stat(path.c_str(), &st) == 0 && st.st_size > kMaxBytes) {
        *error = path + " is larger than 1 MB";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    std::stringstream all;
    all << in.rdbuf();
    *text = all.str();
    return true;
}

namespace {

// Applies one option; false with a message when its value is wrong.
bool Apply(const OptionDef& def, const std::string& name, bool has_value, const std::string& value,
           Options* o, std::string* message) {
    // Each error leaves through this helper, which puts the option name in front; ReadConf then
    // adds the file name and line number. The message has the "--" form even for a key from the
    // file.
    const auto bad = [&](const char* why) {
        *message = "--" + name + ": " + why;
        return false;
    };
    // Flags are handled before the test for a missing value, since a bare --headless means true.
    // With a value they can also be turned off, so --headless=no overrides "headless = yes" in
    // zumir.conf. In that file the value is required: ReadConf passes has_value as true, and an
    // empty text is no boolean.
    if (def.kind == Kind::Flag) {
        bool flag = true;
        if (has_value && !ParseBool(value, &flag)) return bad("expects no value or yes/no");
        if (name == "headless")
            o->headless = flag;
        else if (name == "fullscreen")
            o->fullscreen = flag;
        else if (name == "rx-fast")
            o->rx_fast = flag;
        return true;
    }
    // This rejects both --scale and --scale=, so the branches below can count on a non-empty
    // value.
    if (!has_value || value.empty()) return bad("needs a value (--name=value)");
    uint32_t number = 0;
    switch (def.kind) {
        case Kind::Flag:
            return true;
        // The branches here, and those for paths and numbers, test the option name once more. A
        // table entry of these kinds without its own branch would be accepted and stored nowhere.
        case Kind::Text:
            if (name == "keys") {
                // The script is parsed now so that a mistake is a usage error before anything
                // starts. The text is what gets stored; LoadScripts parses it a second time.
                std::vector<ScriptStep> steps;
                std::string error;
                if (!ParseKeyScript(value, &steps, &error)) return bad(error.c_str());
                o->keys = value;
            } else if (name == "tx-audio")
                o->tx_audio = value;
            else if (name == "rx-front") {
                if (value != "frequency" && value != "edges") return bad("expects frequency or edges");
                o->rx_frequency = value == "frequency";
            } else if (name == "auto-slant") {
                if (value != "on" && value != "off") return bad("expects on or off");
                o->auto_slant = value == "on";
            } else if (name == "tx-wave") {
                if (value != "sine" && value != "square") return bad("expects sine or square");
                o->tx_square = value == "square";
            }
            else if (name == "rx-audio")
                o->rx_audio = value;
            else if (name == "ptt") {
                if (value == "rts")
                    o->ptt = PttMethod::Rts;
                else if (value == "dtr")
                    o->ptt = PttMethod::Dtr;
                else if (value == "cat")
                    o->ptt = PttMethod::Cat;
                else if (value == "none")
                    o->ptt = PttMethod::None;
                else
                    return bad("expects rts, dtr, cat or none");
            }
            return true;
        case Kind::Path: {
            // The path is made absolute before the key file is checked, so the file that was
            // checked is the one opened later.
            const std::string path = Absolute(value);
            if (name == "keys-file") {
                std::string error;
                if (!CheckScriptFile(path, &error)) return bad(error.c_str());
                o->keys_file = path;
            } else if (name == "screenshot")
                o->screenshot = path;
            else if (name == "tx-picture")
                o->tx_picture = path;
            else if (name == "tx-file")
                o->tx_file = path;
            else if (name == "rx-file")
                o->rx_file = path;
            else if (name == "rx-dsr")
                o->rx_dsr = path;
            return true;
        }
        case Kind::Number:
            if (name == "scale") {
                // ParseNumber only has an upper limit, so the lower one is tested here: 0 is
                // refused although Options uses it for the automatic scale, which is chosen by
                // leaving the option out.
                if (!ParseNumber(value, 8, &number) || number < 1) return bad("expects 1 to 8");
                o->scale = static_cast<int>(number);
            } else if (name == "xms-kb") {
                if (!ParseNumber(value, 65535, &number)) return bad("expects 0 to 65535");
                o->xms_kb = number;
            } else if (name == "dos-kb") {
                if (!ParseNumber(value, 640, &number)) return bad("expects 0 to 640");
                o->dos_kb = number;
            }
            return true;
        case Kind::Filter: {
            // Turning the filter off keeps the stored band limits; a later LO,HI replaces both and
            // turns the filter on again, even if zumir.conf said off.
            if (value == "off") {
                o->rx_filter = false;
                return true;
            }
            const size_t comma = value.find(',');
            uint32_t lo = 0, hi = 0;
            // For "1000,2500" the comma is at index 4, which gives lo 1000 and hi 2500.
            // ParseNumber takes digits only, so a blank after the comma or a second comma fails,
            // as do equal or reversed limits and a lower limit of 0.
            if (comma == std::string::npos || !ParseNumber(value.substr(0, comma), 20000, &lo) ||
                !ParseNumber(value.substr(comma + 1), 20000, &hi) || lo == 0 || lo >= hi)
                return bad("expects off or LO,HI in Hz with LO < HI");
            o->rx_filter       = true;
            o->rx_filter_lo_hz = static_cast<int>(lo);
            o->rx_filter_hi_hz = static_cast<int>(hi);
            return true;
        }
        case Kind::Com: {
            // The table admits only com1 to com8, so the digit gives an index from 0 to 7, within
            // the array of eight. A table name of another form with this kind would break that.
            const auto index         = static_cast<size_t>(name[3] - '1');
            const std::string prefix = "record:";
            // The prefix must stay at the front of the stored text, so only the file name after it
            // is made absolute. Passing the whole value to Absolute would turn "record:" into part
            // of a path.
            if (value.rfind(prefix, 0) == 0) {
                if (value.size() == prefix.size()) return bad("record: needs a file name");
                o->com[index] = prefix + Absolute(value.substr(prefix.size()));
            } else {
                o->com[index] = Absolute(value);
            }
            return true;
        }
        case Kind::Bits:
            if (value == "24")
                o->vesa_274_bits = 24;
            else if (value == "32")
                o->vesa_274_bits = 32;
            else
                return bad("expects 24 or 32");
            return true;
        case Kind::Camera:
            // The bare word "test" selects the pattern and must not become a path. A file of that
            // name can still be reached as ./test.
            o->camera = value == "test" ? value : Absolute(value);
            return true;
        case Kind::Rig:
            if (name == "rig-model") {
                if (!ParseNumber(value, 99999999, &number) || number == 0)
                    return bad("expects a model number (zumir --list-rigs lists them)");
                o->rig_model = static_cast<int>(number);
            } else if (name == "rig-speed") {
                if (!ParseNumber(value, 4000000, &number) || number < 50) return bad("expects a speed in baud");
                o->rig_speed = number;
            } else {
                // Any Rig option other than the two names above lands here. Unlike the com ports,
                // a plain value is stored as given, because it may be host:port, which Absolute
                // would turn into a file path.
                const std::string prefix = "record:";
                if (value.rfind(prefix, 0) == 0) {
                    if (value.size() == prefix.size()) return bad("record: needs a file name");
                    o->rig_port = prefix + Absolute(value.substr(prefix.size()));
                } else {
                    o->rig_port = value;
                }
            }
            return true;
    }
    return true;
}

// The carriage return is in the set so that a file with CRLF line ends reads the same;
// std::getline removes only the line feed. A line of blanks gives an empty string.
std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

bool ReadConf(const std::string& path, Options* o, std::string* message) {
    std::ifstream in(path);
    if (!in) return true;  // no zumir.conf: nothing to take
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string text = Trim(line);
        // A '#' starts a comment only as the first character after blanks. Later in a line it
        // belongs to the value.
        if (text.empty() || text[0] == '#') continue;
        const auto where = [&](const std::string& why) {
            *message = path + ", line " + std::to_string(number) + ": " + why;
            return false;
        };
        // The first '=' splits the line, so a value may contain more of them. The first bad line
        // ends the reading.
        const size_t eq = text.find('=');
        if (eq == std::string::npos) return where("expected key = value");
        const std::string key   = Trim(text.substr(0, eq));
        const std::string value = Trim(text.substr(eq + 1));
        const OptionDef* def    = FindOption(key);
        if (def == nullptr) return where("unknown key \"" + key + "\"");
        std::string why;
        if (!Apply(*def, key, true, value, o, &why)) return where(why);
    }
    return true;
}

}  // namespace

OptionsResult ParseOptions(int argc, char** argv, const std::string& conf_path, Options* options,
                           std::vector<char*>* args, std::string* message) {
    Options o;
    args->clear();
    if (argc > 0) args->push_back(argv[0]);
    if (!conf_path.empty() && !ReadConf(conf_path, &o, message)) return OptionsResult::UsageError;
    bool only_arguments = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i] != nullptr ? argv[i] : "";
        // A single dash does not make an option: "-x", "#274" and a lone "-" stay with the
        // program's own arguments.
        if (only_arguments || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            args->push_back(argv[i]);
            continue;
        }
        // The bare "--" is dropped itself, and the arguments after it are kept even when they
        // start with two dashes.
        if (arg == "--") {
            only_arguments = true;
            continue;
        }
        const size_t eq = arg.find('=');
        const std::string name =
            arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
        const bool has_value    = eq != std::string::npos;
        const std::string value = has_value ? arg.substr(eq + 1) : "";
        if (name == "help" && !has_value) {
            o.help = true;
            continue;
        }
        if (name == "list-audio" && !has_value) {
            o.list_audio = true;
            continue;
        }
        if (name == "list-serial" && !has_value) {
            o.list_serial = true;
            continue;
        }
        if (name == "list-rigs" && !has_value) {
            o.list_rigs = true;
            continue;
        }
        const OptionDef* def = FindOption(name);
        if (def == nullptr) {
            *message = "unknown option " + arg;
            return OptionsResult::UsageError;
        }
        if (!Apply(*def, name, has_value, value, &o, message)) return OptionsResult::UsageError;
    }
    // Help is decided after the loop, so a wrong option anywhere on the line still gives the usage
    // error, but before the rig check, which must not block it.
    if (o.help) {
        *options = o;
        return OptionsResult::Help;
    }
    // This can be tested only now, since either option may come first or stand in zumir.conf.
    // --list-rigs is exempt because it is the way to find a model number.
    if (o.ptt == PttMethod::Cat && o.rig_model == 0 && !o.list_rigs) {
        *message = "--ptt=cat needs --rig-model=N (zumir --list-rigs lists the models)";
        return OptionsResult::UsageError;
    }
    *options = o;
    return OptionsResult::Ok;
}

namespace {

// One entry of the help: the option with its value in a column of its own,
// the description beside it; continuation lines of a description, and every
// description of an option too long for the column, start at the column.
void AddHelpEntry(std::string* text, const std::string& left, const std::string& help) {
    constexpr std::size_t kColumn = 26;
    std::string line = "  " + left;
    // Two blanks must fit between option and description, so an option text of up to 22 characters
    // shares the line. "--com1..--com8=DEVICE|record:FILE" has 33 and gets a line of its own.
    if (line.size() + 2 > kColumn) {
        *text += line + "\n";
        line.clear();
    }
    line.resize(kColumn, ' ');
    std::size_t at = 0;
    bool first     = true;
    // The <= lets an empty description run once, so the option is still printed. After the last
    // part, at is one past the size and the loop ends.
    while (at <= help.size()) {
        std::size_t end = help.find('\n', at);
        if (end == std::string::npos) end = help.size();
        // Blanks in front of each part are skipped because the table indents its continuation
        // lines; the column comes from the padding instead.
        const std::size_t start = help.find_first_not_of(' ', at);
        const std::string part =
            start == std::string::npos || start >= end ? "" : help.substr(start, end - start);
        if (!first) line = std::string(kColumn, ' ');
        *text += line + part + "\n";
        first = false;
        at    = end + 1;
    }
}

}  // namespace

std::string OptionsHelpText() {
    std::string text =
        "Usage: zumir [options] [header] [#VESA_MODE]\n"
        "  header                  text of at most 32 characters drawn beside the grey-scale\n"
        "                          bar of every transmitted picture (quote it when it has\n"
        "                          blanks; it must not start with #)\n"
        "  #VESA_MODE              the screen's colours: #272 32768 (15-bit), #273 65536\n"
        "                          (16-bit), #274 16.7 million (24-bit); without it the\n"
        "                          best one is chosen\n"
        "Options:\n";
    for (const OptionDef& def : kOptionDefs) {
        if (def.help == nullptr) continue;
        const std::string help = def.help;
        std::string left       = std::string("--") + def.name;
        std::string rest       = help;
        if (!help.empty() && (help[0] == '=' || help[0] == '.')) {
            // "=N       window scale" splits at its first blank: "=N" joins "--scale", and
            // AddHelpEntry skips the blanks still in front of the description.
            const std::size_t blank = help.find(' ');
            left += help.substr(0, blank);
            rest = blank == std::string::npos ? "" : help.substr(blank + 1);
        }
        AddHelpEntry(&text, left, rest);
    }
    AddHelpEntry(&text, "--list-audio", "list the capture and playback devices (--rx-audio, --tx-audio)");
    AddHelpEntry(&text, "--list-serial", "list the serial ports and whether this user may open them");
    AddHelpEntry(&text, "--list-rigs", "list the rig models for --rig-model");
    AddHelpEntry(&text, "--help", "this list");
    text += "Options may also stand in zumir.conf as name = value lines.\n"
            "Key scripts: docs/key-scripts.md.\n";
    return text;
}

}  // namespace platform
