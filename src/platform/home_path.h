// The start-up directory as an absolute path. The files the station keeps
// beside itself (mode_def.cfg, the icon files ICON_00.IMG..ICON_13.IMG and
// ICON_TMP.IMG, SCREEN.BMP) are opened through HomePath, so a browser that
// changes the current directory never makes them be read from or written
// into a picture directory.
#pragma once

#include <string>

namespace platform {

// Remembers the current directory (start-up calls it once, before the
// configuration is read). False when the directory cannot be read.
bool TakeHomeDirectory();
// Sets or ("" ) forgets the directory; tests and resets.
void SetHomeDirectory(const char* dir);
const std::string& HomeDirectory();
// The absolute path of name in the start-up directory; name itself while no
// directory was taken, or when name is already absolute.
std::string HomePath(const char* name);

}  // namespace platform
