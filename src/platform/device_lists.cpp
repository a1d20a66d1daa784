// Device lists: SDL's capture and playback device names, and the serial
// ports found under /dev with the permission this user has on each.
#include "platform/device_lists.h"

#include <SDL.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace platform {
namespace {

namespace fs = std::filesystem;

// Returns full paths, not bare names. An empty prefix matches every entry, and a directory that is
// missing or cannot be opened gives an empty list, because the iterator's constructor reports
// through the same error code.
std::vector<std::string> Matching(const std::string& dir, const std::string& prefix) {
    std::vector<std::string> found;
    std::error_code error;
    // The error-code increment: a directory that fails while read ends the list, not the program.
    for (fs::directory_iterator it(dir, error); !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(prefix, 0) == 0) found.push_back(it->path().string());
    }
    // ttyS2 before ttyS10.
    std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
        // Paths here share directory and prefix, so the shorter one has fewer digits and the
        // smaller number; equal lengths compare as text. By length ttyS2 precedes ttyS10, where
        // plain text order would put ttyS10 first.
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return found;
}

// A ttyS device has a UART behind it when the kernel reports a type.
bool HasUart(const std::string& path) {
    const std::string name = fs::path(path).filename().string();
    std::ifstream type("/sys/class/tty/" + name + "/type");
    int value = 0;
    if (!(type >> value)) return true;  // nothing to tell: list it
    return value != 0;
}

bool InGroup(gid_t group) {
    // Asked separately because POSIX leaves open whether getgroups includes the effective group.
    if (getegid() == group) return true;
    gid_t groups[256];
    const int n = getgroups(256, groups);
    // When getgroups fails, n is -1 and the loop does not run.
    for (int i = 0; i < n; ++i) {
        if (groups[i] == group) return true;
    }
    return false;
}

SerialPortEntry Entry(const std::string& path) {
    SerialPortEntry e;
    e.path = path;
    std::error_code error;
    // The target stays empty for a plain device node, and also for a dangling link, since
    // canonical then returns an empty path instead of throwing.
    if (fs::is_symlink(path, error)) e.target = fs::canonical(path, error).string();
    e.may_open = access(path.c_str(), R_OK | W_OK) == 0;
    if (e.may_open) return e;
    struct stat st {};
    // stat follows links, so mode and group below are those of the device itself, not of a by-id
    // link.
    if (stat(path.c_str(), &st) != 0) {
        e.why_not = "cannot be reached";
        return e;
    }
    const group* g = getgrgid(st.st_gid);
    const std::string name = g != nullptr ? g->gr_name : std::to_string(st.st_gid);
    // Joining the group is suggested only where the group has some permission and the user lacks
    // membership: mode 0660 seen from outside the group gets the hint, mode 0600 the plain
    // message.
    if ((st.st_mode & S_IRWXG) != 0 && !InGroup(st.st_gid)) {
        e.why_not = "belongs to group " + name + ": sudo adduser $USER " + name +
                    ", then log in again";
    } else {
        e.why_not = "no read and write permission";
    }
    return e;
}

}  // namespace

// A USB adapter can appear twice, once as its tty node and once through its by-id link, whose
// target names that node.
std::vector<SerialPortEntry> FindSerialPorts() {
    std::vector<SerialPortEntry> ports;
    for (const std::string& p : Matching("/dev", "ttyS")) {
        if (HasUart(p)) ports.push_back(Entry(p));
    }
    for (const char* prefix : {"ttyUSB", "ttyACM"}) {
        for (const std::string& p : Matching("/dev", prefix)) ports.push_back(Entry(p));
    }
    for (const std::string& p : Matching("/dev/serial/by-id", "")) ports.push_back(Entry(p));
    return ports;
}

void PrintAudioDevices() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::printf("No sound system: %s\n", SDL_GetError());
        return;
    }
    const char* driver = SDL_GetCurrentAudioDriver();
    std::printf("Sound system: %s\n", driver != nullptr ? driver : "?");
    const struct {
        int capture;
        const char* title;
    } kinds[] = {{1, "Capture devices (--rx-audio=NAME)"}, {0, "Playback devices (--tx-audio=NAME)"}};
    for (const auto& kind : kinds) {
        std::printf("%s:\n", kind.title);
        const int n = SDL_GetNumAudioDevices(kind.capture);
        // SDL returns -1 when it cannot list the devices, so that case prints this line too and
        // skips the loop.
        if (n <= 0) std::printf("  none found (the default device is used when there is one)\n");
        for (int i = 0; i < n; ++i) {
            const char* name = SDL_GetAudioDeviceName(i, kind.capture);
            if (name != nullptr) std::printf("  \"%s\"\n", name);
        }
    }
    // SDL counts subsystem initialisations, so this undoes only the one above and leaves audio
    // opened elsewhere running.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void PrintSerialPorts() {
    const std::vector<SerialPortEntry> ports = FindSerialPorts();
    std::printf("Serial ports (--com1..--com8=DEVICE, --rx-dsr=DEVICE):\n");
    if (ports.empty()) std::printf("  none found\n");
    for (const SerialPortEntry& p : ports) {
        std::string line = "  " + p.path;
        if (!p.target.empty()) line += " -> " + p.target;
        line += p.may_open ? "  (may be opened)" : "  (may not be opened: " + p.why_not + ")";
        std::printf("%s\n", line.c_str());
    }
}

}  // namespace platform
