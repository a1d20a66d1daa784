// The load browser, the "Load " entry of the menu bar: walks drives and
// directories, lists the pictures and picture-text files the station reads,
// loads one into the TX-window (Return), the RX-window (Ctrl-Return) or an
// icon file, draws a .TXT file as picture text, and deletes a file after a
// question.
#pragma once

#include "store/file_list.h"

namespace store {

struct LoadBrowserState {
    FileList list{};
    BrowserPanel panel{};
    bool open = false;
};
extern LoadBrowserState g_load_browser;
void ResetLoadBrowser();          // also what start-up does: the list is read again

// target -1: the screen windows; another value is an open icon file whose
// rows go through the icon row writer (only Return loads then). Returns when
// the browser closes.
void LoadBrowser(int target);

}  // namespace store
