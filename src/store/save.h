// Saving pictures: the eight save formats, the kit writers (JPG, CMP), the
// picture counter and the automatic PIC_nnnn names, FastSave (F5), the
// autosave-name display beside the RX-window's label, the screen dump
// SCREEN.BMP, and the one entry the receiver's AUTO SAVE and zumir-rx use.
#pragma once

#include <cstdint>
#include <string>

#include "core/config.h"

namespace store {

struct SaveFormatInfo {
    uint8_t index;
    const char* name;        // 13 characters, as shown
    const char* extension;   // ".JPG" ...
    int kit_code;            // 0 for the own writers
    int kit_quality;
};
extern const SaveFormatInfo kSaveFormats[8];

// PNG, for zumir-rx (not one of the configured save formats).
inline constexpr int kPngFormat = 8;

struct SaveState {
    uint8_t live_save_format = 0;        // the format the next save uses
    char autosave_name[13] = {};         // the name FastSave uses and (455, 160) shows
    bool save_list_valid = false;
    bool load_list_valid = false;
    bool save_list_drawing = false;      // set after the first reading of the save list
    bool save_browser_open = false;
    std::string last_error;              // text of the last writer error ("" after success)
};
extern SaveState g_save;
void ResetSaveState();

// SaveFormat of OptionFlags (bits 13-15).
uint8_t ConfiguredSaveFormat();
// The counter normalised to 1..9999 (a stored 0 stays 0; above 9999 wraps to 1).
uint16_t NormalisedCounter(uint16_t counter);
// Counter + 1, wrapping 9999 -> 1.
uint16_t NextCounter(uint16_t counter);

// "PIC_%04d%s" from the live PictureCounter and the format's extension. The
// counter first moves past numbers whose file already exists in the save
// directory (so a picture of an earlier run is never overwritten); the live
// counter keeps the number found. format -1: the live save format.
std::string AutosaveName(int format = -1);

// Writers of the save formats: 0-5 SaveWithKit, 6 WriteBmpPicture, 7
// WriteTiffPicture. 1 on success, 0 after an error window.
int SaveWithKit(const char* path, int source, int window);   // live save format 0..5
int WritePicture(int format, const char* path, int source, int window);

// Saves the picture window (0 TX, 1 RX) as format (a SaveFormat 0..7, or
// kPngFormat) to path (absolute, or relative to the current directory).
// 1 on success, 0 on failure with g_save.last_error set to the writer's
// message; no error window is shown (the caller reports it: AUTO SAVE in the
// RX-window's info field, zumir-rx on standard error).
int SavePictureWindow(int window, int format, const char* path);
int SavePictureWindow(int window, core::SaveFormat format, const char* path);

// AUTO SAVE of a received picture: the RX-window under the autosave name in
// the save directory with the configured save format; the counter rises (also
// after a failure, as FastSave does) and the new name is shown at (455, 160).
// No error window: a failure is written at (455, 160) and on standard error.
// Returns 1 when the file was written.
int AutoSave();

// F5: the RX-window under the autosave name in the save directory.
void FastSave();
// prepare 1 rebuilds the autosave name (visiting the save directory); 0 too
// without the save list; ShowAutosaveNameRedraw only repaints (455, 160).
void ShowAutosaveName(int prepare);
void ShowAutosaveNameRedraw();

// Alt-F1: the whole screen into SCREEN.BMP in the current directory; silent on errors.
void SaveScreenBmp();

// Both browsers read their directories again (after defaults are restored).
void ResetListFlags();

// The save directory as an absolute path (the live SaveDirectory, else the
// current directory) and a file name joined to it.
std::string SaveDirectoryPath();
std::string SavePath(const char* name);

}  // namespace store
