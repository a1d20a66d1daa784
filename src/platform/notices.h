// Device problems the operator must see: a sound device or serial port that
// cannot be used says so on standard error where it happens (any thread) and,
// in the station, in the info field beside the RX-window at the next key poll.
#pragma once

namespace platform {

// info_text: at most 12 characters for the info field.
void NoteDeviceProblem(const char* info_text);
// The station's way of showing one (drawn in the foreground); none by default.
void SetDeviceNoticeShower(void (*show)(const char* info_text));
// Shows a noted problem, if any (the keyboard calls it in the foreground).
void ShowPendingDeviceNotice();

}  // namespace platform
