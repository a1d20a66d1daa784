// CAT PTT over hamlib. The rig is opened once, at its first keying, with
// hamlib's ptt_type RIG (PTT by command); any failure is reported once and
// leaves the rig unused until the options change. The exit hook releases a
// keyed rig: at a normal exit and on a fatal signal (there the process is
// ending anyway and an unkeyed radio matters more than strict signal safety;
// the atomic flag makes the release run at most once).
#include "platform/cat_ptt.h"

#include <fcntl.h>
#include <hamlib/rig.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/notices.h"
#include "platform/options.h"
#include "platform/signals.h"

// The rig belongs to the station; zumir-rx and zumir-tx never key one. Weak
// references let the linker leave hamlib (and the libraries it loads at
// start-up) out of those programs; there these are null and a rig cannot be
// used. The station links hamlib in full (CMakeLists.txt).
#pragma weak rig_set_debug
#pragma weak rig_init
#pragma weak rig_token_lookup
#pragma weak rig_set_conf
#pragma weak rig_open
#pragma weak rig_close
#pragma weak rig_cleanup
#pragma weak rig_set_ptt
#pragma weak rig_get_ptt
#pragma weak rigerror2
#pragma weak rig_strstatus
#pragma weak rig_load_all_backends
#pragma weak rig_list_foreach

namespace platform {
namespace {

struct CatState {
    bool tried      = false;  // opened (or failed) once
    bool failed     = false;
    RIG* rig        = nullptr;
    int record_fd   = -1;
    bool hook_added = false;
};

CatState* g_cat = new CatState;  // never destroyed: the exit hook reads it

std::atomic<RIG*> g_keyed_rig{nullptr};  // the rig while keyed, for the hook
std::atomic<int> g_keyed_record{-1};

constexpr char kRecordPrefix[] = "record:";

bool IsRecording() {
    return g_options.rig_port.rfind(kRecordPrefix, 0) == 0;
}

void Fail(const char* what, const char* why) {
    std::fprintf(stderr, "zumir: the rig (model %d, %s) %s: %s; transmitting without PTT\n",
                 g_options.rig_model, g_options.rig_port.empty() ? "its default port" : g_options.rig_port.c_str(),
                 what, why);
    NoteDeviceProblem("  RIG ERROR ");
    g_cat->failed = true;
}

void WriteRecord(int fd, bool on) {
    if (fd < 0) return;
    const char* line = on ? "PTT 1\n" : "PTT 0\n";
    (void)!write(fd, line, std::strlen(line));
}

void ReleaseHook() {
    RIG* rig = g_keyed_rig.exchange(nullptr);
    if (rig == nullptr) return;
    rig_set_ptt(rig, RIG_VFO_CURR, RIG_PTT_OFF);
    const int fd = g_keyed_record.load();
    if (fd >= 0) {
        ptt_t state = RIG_PTT_ON;
        rig_get_ptt(rig, RIG_VFO_CURR, &state);
        WriteRecord(fd, state != RIG_PTT_OFF);
    }
}

bool SetConf(RIG* rig, const char* name, const std::string& value) {
    const token_t token = rig_token_lookup(rig, name);
    if (token == RIG_CONF_END) return false;
    return rig_set_conf(rig, token, value.c_str()) == RIG_OK;
}

bool EnsureOpen() {
    if (g_cat->tried) return g_cat->rig != nullptr;
    g_cat->tried = true;
    if (!g_cat->hook_added) g_cat->hook_added = AddSafetyHook(ReleaseHook);
    if (!rig_init) {
        Fail("cannot be used", "this program has no hamlib");
        return false;
    }
    rig_set_debug(RIG_DEBUG_NONE);
    RIG* rig = rig_init(static_cast<rig_model_t>(g_options.rig_model));
    if (rig == nullptr) {
        Fail("cannot be used", "hamlib knows no such model (zumir --list-rigs lists them)");
        return false;
    }
    if (!SetConf(rig, "ptt_type", "RIG")) {
        Fail("cannot be used", "it has no PTT command");
        rig_cleanup(rig);
        return false;
    }
    if (IsRecording()) {
        const std::string file = g_options.rig_port.substr(sizeof kRecordPrefix - 1);
        g_cat->record_fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (g_cat->record_fd < 0) {
            Fail("cannot record", std::strerror(errno));
            rig_cleanup(rig);
            return false;
        }
    } else if (!g_options.rig_port.empty() && !SetConf(rig, "rig_pathname", g_options.rig_port)) {
        Fail("cannot be used", "the port name is refused");
        rig_cleanup(rig);
        return false;
    }
    if (g_options.rig_speed != 0 &&
        !SetConf(rig, "serial_speed", std::to_string(g_options.rig_speed))) {
        Fail("cannot be used", "the speed is refused");
        rig_cleanup(rig);
        return false;
    }
    const int opened = rig_open(rig);
    if (opened != RIG_OK) {
        Fail("does not answer", rigerror2(opened));
        rig_cleanup(rig);
        return false;
    }
    g_cat->rig = rig;
    g_keyed_record = g_cat->record_fd;
    return true;
}

void CloseRig() {
    ReleaseHook();
    if (g_cat->rig != nullptr) {
        rig_close(g_cat->rig);
        rig_cleanup(g_cat->rig);
    }
    if (g_cat->record_fd >= 0) close(g_cat->record_fd);
    g_keyed_record = -1;
    g_cat->rig       = nullptr;
    g_cat->record_fd = -1;
}

}  // namespace

void CatSetPtt(bool on, bool real_time) {
    if (!real_time && !IsRecording()) return;  // the audio goes to a file: leave the radio alone
    if (g_cat->failed) return;
    if (!on && g_keyed_rig.load() == nullptr) return;  // never keyed: nothing to release
    if (!EnsureOpen()) return;
    RIG* rig = g_cat->rig;
    // Published before the command goes out, so a signal in between still releases.
    if (on) g_keyed_rig = rig;
    const int result = rig_set_ptt(rig, RIG_VFO_CURR, on ? RIG_PTT_ON : RIG_PTT_OFF);
    if (!on) g_keyed_rig = nullptr;
    if (result != RIG_OK) {
        if (on) {
            g_keyed_rig = nullptr;
            rig_set_ptt(rig, RIG_VFO_CURR, RIG_PTT_OFF);  // in case the command reached it
        }
        Fail("does not answer", rigerror2(result));
        return;
    }
    if (g_cat->record_fd >= 0) {
        ptt_t state = RIG_PTT_OFF;
        const int read = rig_get_ptt(rig, RIG_VFO_CURR, &state);
        WriteRecord(g_cat->record_fd, read == RIG_OK && state != RIG_PTT_OFF);
    }
}

bool CatReadPtt(bool* on) {
    if (g_cat->rig == nullptr) return false;
    ptt_t state = RIG_PTT_OFF;
    if (rig_get_ptt(g_cat->rig, RIG_VFO_CURR, &state) != RIG_OK) return false;
    *on = state != RIG_PTT_OFF;
    return true;
}

void CatClose() {
    CloseRig();
}

void ResetCat() {
    CloseRig();
    g_cat->tried  = false;
    g_cat->failed = false;
}

namespace {

struct RigLine {
    rig_model_t model;
    std::string text;
};

int AddRig(const rig_caps* caps, rig_ptr_t data) {
    auto* lines = static_cast<std::vector<RigLine>*>(data);
    char line[160];
    std::snprintf(line, sizeof line, "%7u  %-20s %-24s %s", static_cast<unsigned>(caps->rig_model),
                  caps->mfg_name, caps->model_name, rig_strstatus(caps->status));
    lines->push_back(RigLine{caps->rig_model, line});
    return 1;  // go on
}

}  // namespace

void PrintRigModels() {
    if (!rig_list_foreach) {
        std::printf("This program has no hamlib; zumir --list-rigs lists the rig models.\n");
        return;
    }
    rig_set_debug(RIG_DEBUG_NONE);
    rig_load_all_backends();
    std::vector<RigLine> lines;
    rig_list_foreach(AddRig, &lines);
    std::sort(lines.begin(), lines.end(),
              [](const RigLine& a, const RigLine& b) { return a.model < b.model; });
    std::printf("  model  manufacturer         name                     status\n");
    for (const RigLine& l : lines) std::printf("%s\n", l.text.c_str());
    std::printf("Use one with --ptt=cat --rig-model=N --rig-port=DEVICE [--rig-speed=BAUD].\n");
}

}  // namespace platform
