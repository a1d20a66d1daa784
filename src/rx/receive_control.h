// Receive control: bringing the receiver up and down, the display pump that
// carries finished lines to the screen and the received-picture stack, and
// the key wait that keeps it running under every menu, dialog and tool.
#pragma once

#include <cstdint>

namespace rx {

int WaitKey();          // next key code (0 for an extended key), pumping while none waits
// One whole key: after a 0 its scan code is read too (into scan when given,
// else dropped), so it cannot come back as a letter; not once a break is set.
int WaitWholeKey(int* scan = nullptr);
void DisplayPump();     // returns at once when the receiver is not active
void StartReceiver();
void StopReceiver();
void ResyncLine();              // F1 while receiving
void RestartPicture();          // F2 while receiving
void ToggleFreeRunReceiving();  // F3 while receiving

}  // namespace rx

// ---- The rest of receive control: lamps, the picture ends, how the
// receiver is driven.

#include <string>

#include "platform/comparator.h"
#include "rx/line_ring.h"

namespace rx {

// Draws lamp n in the colour of state s (0 dim, 1 green, 2 orange, 3 red;
// any other black, stored as 0) and keeps the state byte.
void SetLampState(int n, uint8_t s);

// How a received picture ended: at the next picture-start marker, or because
// reception stopped (H, T, M, Alt-X, the end of a recording in zumir-rx).
enum class PictureEnd : uint8_t { Marker = 0, Stop = 1 };
// Called by the pump when a picture ends; last_row is the last row stored
// (0xFFFF when none was). The default (nullptr) is AUTO SAVE: a picture of
// more than 200 rows is saved from the RX-window when the configuration says so.
struct PictureHooks {
    void (*ended)(PictureEnd why, uint16_t last_row) = nullptr;
    void (*started)() = nullptr;   // a picture-start marker was handled
};
extern PictureHooks g_picture_hooks;
// AUTO SAVE of the RX-window (what the default hook does). Returns false when
// a save was due and failed; the reason is in the RX info field and on stderr.
bool AutoSaveIfDue(uint16_t last_row);

// The station's receive thread, or a caller that feeds the receiver itself
// (zumir-rx, tests) through FeedReceiver in its own thread.
enum class RxDrive : uint8_t { Thread = 0, Manual = 1 };

struct ReceiveControlState {
    bool ReceiveActive = false;
    bool armed = false;
    void* ring_block = nullptr;      // the ring's allocation
    uint16_t displayed_row = 0;
    uint16_t last_row = 0xFFFF;      // last row stored of the picture being received
    bool pump_running = false;
    bool source_end_seen = false;    // the pump has ended the picture at the end of the recording
    RxDrive drive = RxDrive::Thread;
    LineRecord copy{};               // the record the pump works on, copied under the lock
    // Manual drive: the comparator and the time fed so far.
    platform::ComparatorState comparator{};
    platform::FilterSetting filter{};
    int rate_hz = 48000;
    double replay_at = -1;           // input index of the kept edge being handed on again, -1 none
};
extern ReceiveControlState g_rxc;
void ResetReceiveControl();          // stops any thread; g_rxc = ReceiveControlState{}

void SetReceiveDrive(RxDrive drive);

// Manual drive, between StartReceiver and StopReceiver: the comparator for
// audio at rate_hz, samples in -1..1 through it into EdgeTimer and
// TickHandler, the pump run whenever records are pending.
void BeginFeed(int rate_hz, const platform::FilterSetting& filter);
// The receive audio's rate and front end in use: the feed's, or the receive
// thread's (its source, the station's options).
int ReceiveAudioRate();
platform::FilterSetting ReceiveFilter();
void FeedReceiver(const float* samples, std::size_t n);
// The end of a recording: the filter's tail, ticks without edges for two line
// periods, the ring drained.
void EndFeed();
double FeedSeconds();          // audio time fed so far
// Manual drive: kept edges (the comparator's input indices, ascending) from
// from_index on handed on again at another clock scale from the present
// time, the pump run as they go; a receiver restarted before finds the
// picture's header in them again. The input still to come carries on at
// that scale.
void ReplayKeptEdges(const double* index, std::size_t n, double from_index, double scale);

// What the receiver tells the front end: the element it smooths over
// (0 while it waits for a picture or a line's sync pulse); and in noise what
// it tells where the front end's loop already is, lead clock units past the
// receiver's last edge or tick (a scan's end, known before the receiver's
// samples get there; Robot colour differences smoothed over longer; a start
// bit's tone held over the header's window), *until saying how far on from
// that event it changes (0: not known), so the feed can end a piece there.
uint32_t FrontEndElement();
uint32_t FrontEndElementAhead(double lead, double* until);
// And the picture's line period (0: no picture) and in *lag_lines how many
// lines back the same place of an earlier line lies.
double FrontEndLines(unsigned* lag_lines);

// Receive line period of the current mode in clock units (for the end of a source).
uint32_t LinePeriodUnits();

}  // namespace rx
