// The save browser, the "Save " entry of the menu bar: walks drives and
// directories like the load browser and ends its list with the autosave
// entry, under which the RX-window (or a picture of the icon stack) is saved,
// or under a typed name, in the format chosen with the arrow keys.
#pragma once

#include <cstdint>

#include "store/file_list.h"

namespace store {

struct SaveBrowserState {
    FileList list{};
    BrowserPanel panel{};
    uint8_t format = 0;          // the format this browser saves in, whatever AUTO SAVE does meanwhile
};
extern SaveBrowserState g_save_browser;
void ResetSaveBrowser();

// source -1: the RX-window; another value is a picture source of the icon
// stack (a stack block or an open icon file) read through the row reader.
void SaveBrowser(int source);

// The file name of a save entry: "PIC_..." as it stands; a typed name up to
// its first "$" with the extension of characters 8-11 ("TEST$$$$.JPG" gives
// "TEST.JPG").
std::string SaveFileName(const char* entry);

// The typed-name keys as a decision: the name buffer (8 characters, "$" where
// empty) and its count; true when the key ended the input (Return or Esc).
struct TypedName {
    char buffer[9] = "$$$$$$$$";
    int count = 0;
    bool accepted = false;
};
// key: character code (0 for an extended key, which is ignored). Returns the
// position drawn (0..7), -2 for a blanked position in *blanked, or -1.
int TypedNameKey(TypedName& name, int key, int* blanked, bool* done);

}  // namespace store
