// PTT through the radio's CAT port (hamlib): the rig opened at the first
// keying, keyed and released by CAT commands, released again by a safety
// hook at exit and on fatal signals. A rig that cannot be opened or stops
// answering says so once; the transmission goes on unkeyed. A rig port
// record:FILE (for tests, with the dummy rig) writes the PTT state read back
// from the rig after each change as a line "PTT 1" or "PTT 0".
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Keys (true) or releases the rig named by the options. real_time false
// (the audio goes to a file) leaves a real rig alone; a recording still follows.
void CatSetPtt(bool on, bool real_time);
// The rig's own PTT state, read back by CAT; false when no rig is open.
bool CatReadPtt(bool* on);
// Releases PTT and closes the rig (exit, tests).
void CatClose();
// Closes the rig and forgets that it failed.
void ResetCat();

// The rig models hamlib knows, one "model  manufacturer  name  status" line
// each, sorted by number (--list-rigs).
void PrintRigModels();

}  // namespace platform
