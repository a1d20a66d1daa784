// The display pump: takes finished lines out of the LineRing, draws them into
// the RX-window with the line marker beside them, keeps them in the received
// picture stack, applies the lamp, mode-name and scope requests of the
// receive side, and ends pictures (AUTO SAVE). Foreground only.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/pd_modes.h"
#include "platform/rx_lock.h"
#include "platform/rx_thread.h"
#include "rx/decoder.h"
#include "rx/receive_control.h"
#include "rx/rx_state.h"
#include "rx/scope.h"
#include "store/load_with_kit.h"
#include "store/picture_stack.h"
#include "store/save.h"
#include "ui/text.h"
#include "ui/video.h"
#include "ui/widgets.h"

namespace rx {

PictureHooks g_picture_hooks{};

namespace {

struct LampColourEntry {
    uint8_t r, g, b;
};
constexpr LampColourEntry kLampColours[4] = {
    {32, 80, 32}, {32, 255, 32}, {255, 128, 32}, {255, 32, 32}};

void SpreadHalfWidth(uint8_t* px, int bpp) {
    const std::size_t p = static_cast<std::size_t>(bpp);
    for (int n = 159; n >= 0; --n) {
        const std::size_t src = static_cast<std::size_t>(n) * p;
        std::memmove(px + 2 * src, px + src, p);
        std::memmove(px + 2 * src + p, px + src, p);
    }
}

void PictureEnded(PictureEnd why, uint16_t last_row) {
    if (g_picture_hooks.ended) g_picture_hooks.ended(why, last_row);
    else AutoSaveIfDue(last_row);
}

// The picture in progress can grow no more: it ends as at a picture-start
// marker (the stack keeps it when it has more than 200 rows, AUTO SAVE writes
// it), once.
void ClosePicture() {
    const uint16_t last = g_rxc.last_row;
    if (last == 0xFFFF) return;
    store::StoreReceivedRow(nullptr, kPictureStartMarker);
    g_rxc.last_row = 0xFFFF;
    PictureEnded(PictureEnd::Marker, last);
}

// One record: drawn (unless it is the picture-start marker) and stored.
void HandleRecord(LineRecord& rec, bool half_width, bool double_rows) {
    const uint16_t row = rec.row;
    g_rxc.displayed_row = row;
    if (row != kPictureStartMarker) {
        const int r = row > 255 ? 255 : row;
        g_rxc.displayed_row = static_cast<uint16_t>(r);
        int bpp = ui::g_video.BytesPerPixel;
        if (bpp < 2 || bpp > 4) bpp = 2;
        if (half_width) SpreadHalfWidth(rec.pixels, bpp);
        ui::WriteRowFrom(rec.pixels, 182 + r, 321, 319);
        if (double_rows && r < 255) ui::WriteRowFrom(rec.pixels, 183 + r, 321, 319);
        ui::MoveLineMarker(static_cast<uint16_t>(r));
        g_rxc.last_row = static_cast<uint16_t>(double_rows ? row + 1 : row);
    } else {
        if (g_rxc.last_row != 0xFFFF) PictureEnded(PictureEnd::Marker, g_rxc.last_row);
        g_rxc.last_row = 0xFFFF;
        if (g_picture_hooks.started) g_picture_hooks.started();
    }
    store::StoreReceivedRow(rec.pixels, row);
    if (double_rows) store::StoreReceivedRow(rec.pixels, static_cast<uint16_t>(row + 1u));
}

void DrainRing() {
    for (;;) {
        bool half, dbl;
        {
            platform::InterruptsOff off;
            const LineRing& ring = g_rx_shared.ring;
            if (ring.pending == 0) return;
            std::memcpy(&g_rxc.copy, &ring.records[ring.read_index & (kRingRecords - 1)],
                        sizeof(LineRecord));
            half = g_decoder.t.HalfWidth != 0;
            dbl = g_decoder.t.DoubleRows;
        }
        HandleRecord(g_rxc.copy, half, dbl);
        platform::InterruptsOff off;
        LineRing& ring = g_rx_shared.ring;
        ring.read_index = static_cast<uint8_t>((ring.read_index + 1u) & (kRingRecords - 1u));
        if (ring.pending) --ring.pending;
    }
}

void ApplyLampRequests() {
    RingRequests q;
    {
        platform::InterruptsOff off;
        RingRequests& live = g_rx_shared.requests;
        if (!live.lamp_refresh) return;
        live.lamp_refresh = false;
        q = live;
    }
    const int lamps[3] = {6, 7, 3};
    const uint8_t wanted[3] = {q.lamp6, q.lamp7, q.lamp3};
    for (int i = 0; i < 3; ++i) {
        uint8_t shows;
        {
            platform::InterruptsOff off;
            shows = LampShows(lamps[i]);
        }
        if (wanted[i] != shows) SetLampState(lamps[i], wanted[i]);
    }
    ui::MoveLineMarker(g_rxc.displayed_row);
}

void ApplyModeName() {
    uint16_t mode;
    {
        platform::InterruptsOff off;
        RingRequests& live = g_rx_shared.requests;
        if (!live.mode_name_changed) return;
        live.mode_name_changed = false;
        mode = LiveCurrentMode();
    }
    const ui::TextPoint kept = ui::TextCursor;
    ui::TextCursor = ui::TextPoint{61, 10};
    ui::DrawText(core::StationModeName(mode), 0, 1);
    ClearScopeTrace();
    ui::TextCursor = kept;
}

}  // namespace

void SetLampState(int n, uint8_t s) {
    if (n < 0 || n >= ui::kLampCount) return;
    if (s > 3) {
        ui::DrawLamp(n, 0, 0, 0);
        s = 0;
    } else {
        ui::DrawLamp(n, kLampColours[s].r, kLampColours[s].g, kLampColours[s].b);
    }
    ui::LampState[static_cast<std::size_t>(n)].store(s);
    platform::InterruptsOff off;
    g_rx_shared.lamp_states[n] = s;
}

void DisplayPump() {
    if (g_rxc.pump_running) return;  // a save inside the pump calls it again after every row
    if (!g_rxc.ReceiveActive) return;
    g_rxc.pump_running = true;
    DrainRing();
    // A recording played to its end ends its last picture as a stop would,
    // but keeps it: nothing more of it can come.
    if (g_rxc.drive == RxDrive::Thread && !g_rxc.source_end_seen && platform::RxSourceEnded()) {
        g_rxc.source_end_seen = true;
        ClosePicture();
    }
    ApplyLampRequests();
    ApplyModeName();
    ScopeUpdate();
    g_rxc.pump_running = false;
}

bool AutoSaveIfDue(uint16_t last_row) {
    if (last_row == 0xFFFF || last_row <= 200) return true;
    if (!(core::g_config.live.OptionFlags & core::opt::AutoSave)) return true;
    const int format = store::ConfiguredSaveFormat();
    const std::string name = store::AutosaveName(format);
    const std::string path = store::SavePath(name.c_str());
    ui::TextCursor = ui::TextPoint{455, 160};
    ui::DrawText(" ...wait... ", 0, 1);
    // The writers' error windows would open inside whatever dialog is up:
    // their text goes to the info field and standard error instead.
    const store::ErrorWindowFn kept = store::GetErrorWindowHook();
    store::SetErrorWindowHook([](const char*, int, int) {});
    const int saved = store::SavePictureWindow(1, format, path.c_str());
    store::SetErrorWindowHook(kept);
    if (saved != 1) {
        std::fprintf(stderr, "zumir: AUTO SAVE of %s failed: %s\n", path.c_str(),
                     store::g_save.last_error.c_str());
        ui::TextCursor = ui::TextPoint{455, 160};
        ui::DrawText(" SAVE ERROR ", 0, 1);
        return false;
    }
    core::g_config.live.PictureCounter = store::NextCounter(core::g_config.live.PictureCounter);
    store::ShowAutosaveName(0);
    return true;
}

}  // namespace rx
