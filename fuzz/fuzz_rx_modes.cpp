// Fuzz target: a random mode table (any byte values), a receive mode, lamp and
// option bits and a stream of edge intervals, fed through the edge timer, the
// tick handler and the decoder with its sync, VIS and line-period searches;
// the PD path taken by command (after a header or without one; half-cycles
// moved either way as noise leaves them, for its noise measure), over the
// built-in PD table or hostile PD records from the input; the slant
// measurement in front of the decoder (its factor never past the limit).
// Bounded work per input: at most about 1.5 s of receive time.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../tests/rx/rx_fixture.h"
#include "core/pd_modes.h"
#include "rx/pd_decoder.h"
#include "rx/slant.h"

namespace {

rxtest::Station g_station;
uint64_t g_observed = 0;
core::PdMode g_pd_table[core::kPdModeCount];

void Check() {
    const rx::LineRing& ring = rx::g_rx_shared.ring;
    const unsigned bpp = rx::g_rx_bind.vesa_mode == 274 ? rx::g_rx_bind.bytes_per_pixel : 2;
    if (ring.write_pos > 320 * bpp || ring.write_index > 15 || rx::g_demod.SampleInterval == 0 ||
        rx::g_demod.IntervalDivisor == 0 || rx::g_decoder.t.SyncWidth == 0 || rx::g_decoder.t.SyncWidth > 64 ||
        rx::g_decoder.t.LastPixel > 319 || rx::g_rx_shared.scope.ring_index >= rx::kScopeSamples ||
        rx::g_rx_shared.scope.current_column >= rx::kScopeColumns)
        __builtin_trap();
    const rx::PdRxState& pd = rx::g_pd_rx;
    if (pd.window_rows > 256 || pd.rows_done > rx::kPdMaxHeight || pd.element > 4u * rx::kPdMaxWidth + 500u ||
        pd.mark_next >= rx::kPdMarks || pd.next_units == 0 || pd.noise_count > rx::kPdNoiseSamples ||
        !(pd.noise_variance <= 65025.0) || rx::g_demod.exact_period > 0xFFFFFFu)
        __builtin_trap();
}

void CheckSlant() {
    const double ppm = rx::SlantPpm();
    const double error = rx::SlantClockError(ppm);
    if (!(std::fabs(ppm) <= rx::kMaxSlantPpm) || !(std::fabs(error) <= rx::kMaxSlantPpm)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    rxtest::Station& s = g_station;
    s.keep_rows = false;  // the pump drains the ring without copies
    const uint8_t mode = static_cast<uint8_t>(data[0] % 27);
    const uint8_t flags = data[1];
    const uint8_t format = data[2] & 3;
    size_t at = 3;
    s.lamps[3] = flags & 1;
    s.lamps[6] = (flags >> 1) & 3;
    s.lamps[7] = (flags >> 3) & 3;
    s.option_flags = static_cast<uint16_t>((flags & 0x20 ? core::opt::VisDetect : 0) | (flags & 0x40 ? core::opt::FreeRun : 0));
    static const uint16_t kVesa[4] = {272, 273, 274, 274};
    static const uint8_t kBpp[4] = {2, 2, 3, 4};
    rxtest::StartReceive(s, mode, kVesa[format], kBpp[format]);
    rx::g_rx_shared.scope.kind = static_cast<rx::ScopeKind>((data[2] >> 2) % 3);
    // The table bytes follow (as many as given, up to the whole table).
    const size_t table = size - at < core::kModeTableSize ? size - at : core::kModeTableSize;
    std::memcpy(reinterpret_cast<uint8_t*>(s.modes), data + at, table);
    at += table;
    // Hostile PD records (sizes and pixel times) when the flags ask for them.
    rx::g_pd_rx.table = nullptr;
    if ((flags & 0x80) != 0 && size - at >= 8 * core::kPdModeCount) {
        for (int i = 0; i < core::kPdModeCount; ++i) {
            core::PdMode& m = g_pd_table[i];
            m = core::kPdModes[i];
            std::memcpy(&m.width, data + at, 2);
            std::memcpy(&m.height, data + at + 2, 2);
            std::memcpy(&m.pixel_us, data + at + 4, 4);
            at += 8;
        }
        rx::g_pd_rx.table = g_pd_table;
    }
    rx::SetupReceiveMode(mode);
    rx::ResetDecoder();
    Check();
    rx::SlantReset();
    rx::g_sample_sink = &rx::SlantDecodeSample;
    rx::SlantBeginPicture(rx::SlantNow());

    rxtest::Feeder f;
    f.station = &s;
    const uint64_t limit = 3'500'000;  // clock units, about 1.5 s
    while (at + 2 <= size && f.edge < limit) {
        const uint16_t word = static_cast<uint16_t>(data[at] | (data[at + 1] << 8));
        at += 2;
        switch (word >> 13) {
        case 7:  // an operator command now and then
            switch (word & 7) {
            case 0: rx::StartLinePeriodSearch(); break;
            case 1: rx::StopLinePeriodSearch(); break;
            case 2: rx::ResetSyncSearch(); break;
            case 3: rx::MarkPictureStart(); rx::NewPicture(); break;
            case 4: rx::SetupReceiveMode(static_cast<uint16_t>((word >> 3) % 27)); break;
            case 5: rx::PdTakeMode((word >> 3) % core::kPdModeCount); break;
            case 6: rx::PdStartWithoutHeader((word >> 3) % core::kPdModeCount); break;
            case 7:  // a picture's measurement read and a new one begun
                CheckSlant();
                rx::SlantBeginPicture(rx::SlantNow());
                break;
            default: rx::g_decoder.phase = 1; break;
            }
            break;
        case 6:  // silence: ticks only
            f.Silence(static_cast<uint64_t>(word & 0x1FFF) * 64u);
            break;
        case 5: {  // a tone whose half-cycles noise has moved either way (the PD path's noise measure)
            const uint16_t p = static_cast<uint16_t>(600 + (word & 0x7F) * 4);
            const uint16_t j = static_cast<uint16_t>(((word >> 7) & 0x3F) * 4);
            for (int k = 0; k < 48; ++k) {
                const uint16_t d = static_cast<uint16_t>(k % 3 == 0 ? p + j : k % 3 == 1 ? p - j / 2 : p);
                f.Tone(d, d);
            }
            break;
        }
        default:  // a run of half-cycles of one length
            f.Tone(static_cast<uint16_t>(200 + (word & 0x7FF)), static_cast<uint64_t>(1 + (word >> 11)) * 3000u);
            break;
        }
        Check();
    }
    CheckSlant();
    rx::g_sample_sink = &rx::DecodeSample;
    g_observed += rx::g_sync.window_sum + rx::g_decoder.position + rx::g_rx_shared.ring.write_index;
    return 0;
}
