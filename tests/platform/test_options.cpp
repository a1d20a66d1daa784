// Platform options: taken out of the argument list, zumir.conf overridden
// by the command line, absolute paths, value checks and usage errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>

#include "platform/options.h"

namespace {

// Feeds argument lists and conf files to ParseOptions and checks what comes back: the result, the
// filled Options, the arguments left for the program and the error message. Argv owns the strings
// and hands out writable pointers into them, so pointers in rest are good only while it lives.
// Tests that read rest therefore keep their own Argv, and the others go through Parse. Conf values
// are set under the command line, which wins where both name an option.
struct Argv {
    std::vector<std::string> text;
    std::vector<char*> pointers;
    explicit Argv(std::initializer_list<const char*> args) : text(args.begin(), args.end()) {
        // Taken only once text is complete: growing the vector would move its strings and leave
        // these pointers dangling. A copied Argv would likewise still point into the original.
        for (auto& t : text) pointers.push_back(t.data());
    }
    int argc() const { return static_cast<int>(pointers.size()); }
    // No null pointer ends this list, unlike the one main gets, so a reader must stop at argc.
    char** argv() { return pointers.data(); }
};

// For tests that need the result, the options or the message but not the remaining arguments. The
// list starts with the program name, as main's does.
platform::OptionsResult Parse(std::initializer_list<const char*> args, platform::Options* o,
                              std::vector<char*>* rest, std::string* message,
                              const std::string& conf = "") {
    Argv a(args);
    auto result = platform::ParseOptions(a.argc(), a.argv(), conf, o, rest, message);
    // The pointers die with `a`: keep only the count in `rest` for callers that need it.
    std::vector<char*> copy;
    for (char* p : *rest) copy.push_back(p);
    rest->clear();
    // Nulls keep the size right while making sure that no caller can follow a pointer into the
    // destroyed strings.
    for (size_t i = 0; i < copy.size(); ++i) rest->push_back(nullptr);
    return result;
}

TEST(Options, TakenOutOfTheArguments) {
    Argv a({"zumir", "--headless", "N0CALL", "--dos-kb=100", "#273"});
    platform::Options o;
    std::vector<char*> rest;
    std::string message;
    ASSERT_EQ(platform::ParseOptions(a.argc(), a.argv(), "", &o, &rest, &message),
              platform::OptionsResult::Ok)
        << message;
    // Two of the five arguments were options. The rest keep their order, with the program name
    // still first.
    ASSERT_EQ(rest.size(), 3u);
    EXPECT_STREQ(rest[0], "zumir");
    EXPECT_STREQ(rest[1], "N0CALL");
    EXPECT_STREQ(rest[2], "#273");
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.dos_kb, 100u);

    // After "--" everything is the program's own.
    Argv b({"zumir", "--", "--headless"});
    ASSERT_EQ(platform::ParseOptions(b.argc(), b.argv(), "", &o, &rest, &message),
              platform::OptionsResult::Ok);
    // The "--" itself is dropped as well, so three arguments leave two.
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_STREQ(rest[1], "--headless");
    // The first parse had set this in the same object, so each parse starts again from the
    // defaults.
    EXPECT_FALSE(o.headless);
}

TEST(Options, ValuesAndPaths) {
    platform::Options o;
    std::vector<char*> rest;
    std::string message;
    ASSERT_EQ(
        Parse({"zumir", "--scale=3", "--fullscreen", "--rx-filter=900,2600", "--com2=/dev/ttyUSB0",
               "--com3=record:rec.txt", "--tx-file=out.wav", "--vesa-274-bits=24", "--xms-kb=0",
               "--camera=test", "--rx-fast", "--keys=Alt-X y", "--screenshot=s.png"},
              &o, &rest, &message),
        platform::OptionsResult::Ok)
        << message;
    const auto cwd = std::filesystem::current_path();
    EXPECT_EQ(o.scale, 3);
    EXPECT_TRUE(o.fullscreen);
    EXPECT_TRUE(o.rx_filter);
    EXPECT_EQ(o.rx_filter_lo_hz, 900);
    EXPECT_EQ(o.rx_filter_hi_hz, 2600);
    // The array counts from 0, so COM1 is com[0]. It was not given here and keeps its default.
    EXPECT_EQ(o.com[0], "/dev/ttyS0");
    EXPECT_EQ(o.com[1], "/dev/ttyUSB0");
    // Only the part after "record:" is a path. The prefix stays and the path is made absolute from
    // the current directory.
    EXPECT_EQ(o.com[2], "record:" + (cwd / "rec.txt").string());
    EXPECT_EQ(o.tx_file, (cwd / "out.wav").string());
    EXPECT_EQ(o.screenshot, (cwd / "s.png").string());
    EXPECT_EQ(o.vesa_274_bits, 24);
    EXPECT_EQ(o.xms_kb, 0u);
    EXPECT_EQ(o.camera, "test");
    EXPECT_TRUE(o.rx_fast);
    // The script is kept as text, though a bad one is already refused while the options are
    // parsed.
    EXPECT_EQ(o.keys, "Alt-X y");
    ASSERT_EQ(Parse({"zumir", "--rx-filter=off"}, &o, &rest, &message),
              platform::OptionsResult::Ok);
    EXPECT_FALSE(o.rx_filter);
    ASSERT_EQ(Parse({"zumir", "--tx-wave=square", "--rx-front=edges", "--auto-slant=off"}, &o, &rest, &message),
              platform::OptionsResult::Ok);
    EXPECT_TRUE(o.tx_square);
    // "edges" turns the frequency front end off, which is otherwise the default.
    EXPECT_FALSE(o.rx_frequency);
    EXPECT_FALSE(o.auto_slant);
    ASSERT_EQ(Parse({"zumir", "--auto-slant=on"}, &o, &rest, &message), platform::OptionsResult::Ok);
    EXPECT_TRUE(o.auto_slant);

    const platform::Options defaults;
    EXPECT_FALSE(defaults.tx_square);
    EXPECT_TRUE(defaults.rx_frequency);
    EXPECT_TRUE(defaults.auto_slant);
    EXPECT_FALSE(defaults.headless);
    EXPECT_EQ(defaults.scale, 0);  // the largest that fits the screen
    EXPECT_EQ(defaults.dos_kb, 560u);
    EXPECT_EQ(defaults.vesa_274_bits, 32);
    EXPECT_EQ(defaults.com[7], "/dev/ttyS7");
}

TEST(Options, UsageErrorsAndHelp) {
    platform::Options o;
    std::vector<char*> rest;
    std::string message;
    // Besides unknown names and words, these cover numbers outside their range, a filter whose low
    // edge is above the high one, options without their value, "record:" without a path, and a key
    // script that does not parse or cannot be read.
    for (const char* bad :
         {"--bogus", "--scale=0", "--scale=9", "--scale", "--vesa-274-bits=16",
          "--rx-filter=2500,1000", "--rx-filter=abc", "--xms-kb=70000", "--headless=maybe",
          "--keys=Alt-", "--keys-file=/nonexistent/keys.txt", "--com1=record:", "--tx-wave=saw",
          "--rx-front=pll", "--auto-slant=yes", "--auto-slant", "--ptt=vox", "--ptt=cat", "--rig-model=0", "--rig-model=x",
          "--rig-speed=fast", "--rig-port=record:"}) {
        // Cleared in each pass, so an old message cannot hide a missing one.
        message.clear();
        EXPECT_EQ(Parse({"zumir", bad}, &o, &rest, &message), platform::OptionsResult::UsageError)
            << bad;
        EXPECT_FALSE(message.empty()) << bad;
    }
    // An error wins over help even when --help comes first, so the whole list is checked before
    // help is reported.
    EXPECT_EQ(Parse({"zumir", "--help", "--bogus-later=1"}, &o, &rest, &message),
              platform::OptionsResult::UsageError);
    EXPECT_EQ(Parse({"zumir", "--headless", "--help"}, &o, &rest, &message),
              platform::OptionsResult::Help);
    const std::string help = platform::OptionsHelpText();
    for (const char* name :
         {"--headless",   "--scale",      "--fullscreen", "--keys",          "--keys-file",
          "--screenshot", "--tx-picture", "--tx-file",    "--tx-audio",      "--rx-file",
          "--rx-fast",    "--rx-audio",   "--rx-filter",  "--rx-dsr",        "--com1",
          "--com8",       "--xms-kb",     "--dos-kb",     "--vesa-274-bits", "--camera",
          "--tx-wave",    "--rx-front",   "--auto-slant", "--ptt",        "--rig-model",     "--rig-port",
          "--rig-speed",  "--list-rigs",
          "--help"}) {
        EXPECT_NE(help.find(name), std::string::npos) << name;
    }
}

TEST(Options, PttMethodAndRig) {
    platform::Options o;
    std::vector<char*> rest;
    std::string message;
    // Checked before any parse, so this is the default of the type itself.
    EXPECT_EQ(o.ptt, platform::PttMethod::Rts);
    const std::pair<const char*, platform::PttMethod> methods[] = {
        {"--ptt=rts", platform::PttMethod::Rts},
        {"--ptt=dtr", platform::PttMethod::Dtr},
        {"--ptt=none", platform::PttMethod::None},
    };
    for (const auto& [arg, method] : methods) {
        ASSERT_EQ(Parse({"zumir", arg}, &o, &rest, &message), platform::OptionsResult::Ok) << arg;
        EXPECT_EQ(o.ptt, method) << arg;
    }
    ASSERT_EQ(Parse({"zumir", "--ptt=cat", "--rig-model=3073", "--rig-port=/dev/ttyUSB0",
                     "--rig-speed=38400"},
                    &o, &rest, &message),
              platform::OptionsResult::Ok)
        << message;
    EXPECT_EQ(o.ptt, platform::PttMethod::Cat);
    EXPECT_EQ(o.rig_model, 3073);
    EXPECT_EQ(o.rig_port, "/dev/ttyUSB0");
    EXPECT_EQ(o.rig_speed, 38400u);
    ASSERT_EQ(Parse({"zumir", "--ptt=cat", "--rig-model=1", "--rig-port=record:rig.rec"}, &o, &rest,
                    &message),
              platform::OptionsResult::Ok);
    // The rig port follows the same rule as the serial ports: a recording path becomes absolute
    // behind its prefix.
    EXPECT_EQ(o.rig_port, "record:" + (std::filesystem::current_path() / "rig.rec").string());
    // CAT without a model names what is missing.
    EXPECT_EQ(Parse({"zumir", "--ptt=cat"}, &o, &rest, &message),
              platform::OptionsResult::UsageError);
    EXPECT_NE(message.find("--rig-model"), std::string::npos) << message;
}

TEST(Options, ConfFileUnderTheCommandLine) {
    const auto dir = std::filesystem::temp_directory_path() / "zumir_plat_conf";
    std::filesystem::create_directories(dir);
    const std::string conf = (dir / "zumir.conf").string();
    {
        // The stream lives in its own block so that it is flushed and closed before ParseOptions
        // opens the file.
        std::ofstream out(conf);
        // Comments, blank lines, and spaces around the equals sign or the whole line are accepted.
        // Names are written without the leading dashes.
        out << "# station settings\n\nheadless = yes\nscale = 4\n  dos-kb=300  \ncom1 = "
               "/dev/ttyUSB1\n";
    }
    platform::Options o;
    std::vector<char*> rest;
    std::string message;
    ASSERT_EQ(Parse({"zumir", "--scale=1"}, &o, &rest, &message, conf), platform::OptionsResult::Ok)
        << message;
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.scale, 1);
    EXPECT_EQ(o.dos_kb, 300u);
    EXPECT_EQ(o.com[0], "/dev/ttyUSB1");

    const std::pair<const char*, const char*> bad_lines[] = {
        {    "headless = yes\nnonsense line\n", "line 2"},
        {        "scale = 2\n\ncolour = red\n", "line 3"},
        {                       "scale = 12\n", "line 1"},
        {   "headless = no\nkeys = a Alt- b\n", "line 2"},
        {"keys-file = /nonexistent/keys.txt\n", "line 1"},
    };
    for (const auto& [text, where] : bad_lines) {
        {
            // Opening for output empties the file, so no line of the previous case is left to
            // shift the numbers.
            std::ofstream out(conf);
            out << text;
        }
        message.clear();
        EXPECT_EQ(Parse({"zumir"}, &o, &rest, &message, conf), platform::OptionsResult::UsageError)
            << text;
        // The message has to name both the file and the line, so that the user can find the entry.
        EXPECT_NE(message.find(conf), std::string::npos) << message;
        EXPECT_NE(message.find(where), std::string::npos) << message;
    }
    // A missing conf file is no error.
    EXPECT_EQ(Parse({"zumir"}, &o, &rest, &message, (dir / "none.conf").string()),
              platform::OptionsResult::Ok);
    std::filesystem::remove_all(dir);
}

}  // namespace
