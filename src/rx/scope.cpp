// The signal scope: set-ups, the pump's update and the trace clearing. The
// capture itself runs in the decoder, into g_rx_shared.scope, under the
// receive lock; here the index or column is read under the lock and the
// buffers after it, so a value changed meanwhile is drawn on the next run.
#include "rx/scope.h"

#include "core/config.h"
#include "platform/rx_lock.h"
#include "ui/text.h"
#include "ui/video.h"
#include "ui/widgets.h"

namespace rx {

ScopeDrawState g_scope{};

void ResetScopeState() { g_scope = ScopeDrawState{}; }

namespace {

// Bin b is drawn at column 477 + b, and its bar grows upwards from row 120, so a count of 1 lights
// row 119 and a full bin of 40 reaches row 80.
constexpr int kHistX = 477;
constexpr int kHistBase = 120;
constexpr int kTraceX = 451;
constexpr int kTraceTop = 64;

// These rows must match the grid lines drawn in ScopeSetupB, because ErasePoint relies on them to
// put the right colour back.
bool GridRow(int y) { return y == 74 || y == 111 || y == 126; }

void Label(uint16_t x, uint16_t y, const char* text) {
    ui::TextCursor = ui::TextPoint{x, y};
    ui::DrawText(text, ui::kSmallFont, 4);
}

// Repaints the background under a trace point instead of saving it: a shown value of 10 lies on
// row 74 and gets the grid colour back, 11 gets the dark green. Erasing a point twice does no
// harm.
void ErasePoint(int k, uint8_t shown) {
    const int y = kTraceTop + shown;
    if (GridRow(y)) ui::PutPixel(kTraceX + k, y, 100, 70, 0);
    else ui::PutPixel(kTraceX + k, y, 0, 48, 0);
}

}  // namespace

void ScopeSetupA() {
    {
        platform::InterruptsOff off;
        ScopeCapture& c = g_rx_shared.scope;
        for (uint8_t& v : c.sample_ring) v = 0;
        c.ring_index = 0;
        c.kind = ScopeKind::A;
    }
    // Both arrays are cleared together, since a slot left in shown_bin would later be subtracted
    // from a count that no longer includes it.
    for (uint8_t& v : g_scope.shown_bin) v = 0;
    for (uint8_t& v : g_scope.bin_count) v = 0;
    for (int y = 120; y <= 121; ++y) {
        // With bin 0 at column 477, the two green marks cover bins 18 to 22 (SY) and 35 to 81 (BL
        // to WH).
        ui::DrawHLine(477, 575, y, 255, 100, 0);
        ui::DrawHLine(495, 499, y, 100, 255, 0);
        ui::DrawHLine(512, 558, y, 100, 255, 0);
    }
    Label(490, 125, "SY");
    Label(507, 125, "BL");
    Label(553, 125, "WH");
}

void ScopeSetupB() {
    ui::DrawFrame(ui::FrameRecord{425, 57, 210, 89, 3, 2});
    ui::FillRect(427, 59, 632, 143, 0, 48, 0);
    Label(433, 70, "WH");
    Label(433, 107, "BL");
    Label(433, 122, "SY");
    for (int y : {74, 111, 126}) ui::DrawHLine(450, 620, y, 100, 70, 0);
    platform::InterruptsOff off;
    g_rx_shared.scope.current_column = 0;
    g_rx_shared.scope.kind = ScopeKind::B;
}

static void SetKind(ScopeKind k) {
    platform::InterruptsOff off;
    g_rx_shared.scope.kind = k;
}

void ScopeFromOptions() {
    uint16_t flags;
    {
        platform::InterruptsOff off;
        flags = LiveOptionFlags();
    }
    // Scope A wins if both flags are set. The lock is already released here, as the set-ups take
    // it themselves.
    if (flags & core::opt::ScopeA) ScopeSetupA();
    else if (flags & core::opt::ScopeB) ScopeSetupB();
    else SetKind(ScopeKind::None);
}

void SelectScope() {
    ui::FillRect(427, 59, 632, 143, 90, 90, 90);
    ScopeFromOptions();
}

void ScopeUpdate() {
    ScopeKind kind;
    uint16_t index;
    {
        platform::InterruptsOff off;
        kind = g_rx_shared.scope.kind;
        index = kind == ScopeKind::A ? g_rx_shared.scope.ring_index : g_rx_shared.scope.current_column;
    }
    if (kind == ScopeKind::A) {
        if (index >= kScopeSamples) return;
        uint8_t fresh;
        {
            platform::InterruptsOff off;  // the capture writes the ring from the other thread
            fresh = g_rx_shared.scope.sample_ring[index];
        }
        // Keeps the bin within the 128 entries of bin_count.
        if (fresh > 127) fresh = 127;
        const uint8_t old = g_scope.shown_bin[index];
        if (fresh != 0) {
            if (g_scope.bin_count[fresh] < kScopeBinLimit) {
                ++g_scope.bin_count[fresh];
                ui::PutPixel(kHistX + fresh, kHistBase - g_scope.bin_count[fresh], 255, 255, 0);
                g_scope.shown_bin[index] = fresh;
            } else {
                // A full bin takes no more; 0 marks the slot as holding nothing, so its next turn
                // subtracts nothing.
                g_scope.shown_bin[index] = 0;
            }
        }
        if (old != 0) {
            // The old entry goes after the new one is added: if both are bin 30 with a count of 5,
            // row 114 is lit and greyed again, and the count returns to 5.
            ui::PutPixel(kHistX + old, kHistBase - g_scope.bin_count[old], 90, 90, 90);
            if (g_scope.bin_count[old] > 0) --g_scope.bin_count[old];
        }
    } else if (kind == ScopeKind::B) {
        if (index >= kScopeColumns) return;
        uint8_t v;
        {
            platform::InterruptsOff off;
            v = g_rx_shared.scope.trace[index];
        }
        if (v > 79) v = 79;  // the trace area ends at row 143
        // Erasing comes first, so an unchanged value is still visible afterwards.
        ErasePoint(index, g_scope.shown_trace[index]);
        ui::PutPixel(kTraceX + index, kTraceTop + v, 0, 255, 0);
        g_scope.shown_trace[index] = v;
    }
}

void ClearScopeTrace() {
    ScopeKind kind;
    {
        platform::InterruptsOff off;
        kind = g_rx_shared.scope.kind;
    }
    // Erasing paints scope B's background colours, which would spoil the histogram or the grey
    // area.
    if (kind != ScopeKind::B) return;
    for (int k = 0; k < kScopeColumns; ++k) ErasePoint(k, g_scope.shown_trace[k]);
}

void GreyScopeArea() { ui::FillRect(427, 59, 632, 143, 90, 90, 90); }

}  // namespace rx
