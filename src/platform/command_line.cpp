// The station's command line: the options parsed into g_options, --help and
// the --list-* printers. Kept apart from the parser so that a program that
// only reads g_options (zumir-rx, zumir-tx) does not pull in the device and
// rig lists, and with them SDL and hamlib.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/cat_ptt.h"
#include "platform/device_lists.h"
#include "platform/options.h"

namespace platform {

void TakePlatformOptions(int* argc, char*** argv) {
    static std::vector<char*> kept;
    std::string message;
    const OptionsResult result =
        ParseOptions(*argc, *argv, "zumir.conf", &g_options, &kept, &message);
    if (result == OptionsResult::Help) {
        std::fputs(OptionsHelpText().c_str(), stdout);
        std::exit(0);
    }
    if (result == OptionsResult::Ok &&
        (g_options.list_audio || g_options.list_serial || g_options.list_rigs)) {
        if (g_options.list_audio) PrintAudioDevices();
        if (g_options.list_serial) PrintSerialPorts();
        if (g_options.list_rigs) PrintRigModels();
        std::exit(0);
    }
    if (result == OptionsResult::UsageError) {
        std::fprintf(stderr, "zumir: %s\n%s", message.c_str(), "Try zumir --help\n");
        std::exit(2);
    }
    kept.push_back(nullptr);
    *argc = static_cast<int>(kept.size() - 1);
    *argv = kept.data();
}

}  // namespace platform
