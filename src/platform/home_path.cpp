// The start-up directory, taken once, and the paths of the station's own files in it.
#include "platform/home_path.h"

#include <unistd.h>

#include <climits>

namespace platform {

namespace {
std::string g_home;
}

bool TakeHomeDirectory() {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
        g_home.clear();
        return false;
    }
    g_home = cwd;
    return true;
}

void SetHomeDirectory(const char* dir) { g_home = dir == nullptr ? "" : dir; }

const std::string& HomeDirectory() { return g_home; }

std::string HomePath(const char* name) {
    if (name == nullptr) return g_home;
    if (g_home.empty() || name[0] == '/') return name;
    if (g_home.back() == '/') return g_home + name;
    return g_home + "/" + name;
}

}  // namespace platform
