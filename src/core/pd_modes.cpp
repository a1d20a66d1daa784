// The PD mode table and its clock arithmetic.
#include "core/pd_modes.h"

#include <cctype>
#include <cstring>

namespace core {

// The position in this table is the PD number, and kPdModeBase plus it is the station mode, so
// reordering rows renumbers the modes. VIS codes are stored without the parity bit.
const PdMode kPdModes[kPdModeCount] = {
    {" PD50 col      ", "pd50", 93, 320, 256, 286},
    {" PD90 col      ", "pd90", 99, 320, 256, 532},
    {"PD120 col      ", "pd120", 95, 640, 496, 190},
    {"PD160 col      ", "pd160", 98, 512, 400, 382},
    {"PD180 col      ", "pd180", 96, 640, 496, 286},
    {"PD240 col      ", "pd240", 97, 640, 496, 382},
    {"PD290 col      ", "pd290", 94, 800, 616, 286},
};

namespace {

// An out-of-range number becomes entry 0, not the nearest end: 9 gives 0, not 6.
int Clamp(int pd) { return pd >= 0 && pd < kPdModeCount ? pd : 0; }

// Mode 0's scan in clock units: 319 elements, those after the split one longer.
int64_t MartinScan(const ModeRecord& m) {
    // Capped so that the count of longer elements, 318 - split, cannot go negative.
    const int64_t split = m.PixelSplit > 318 ? 318 : m.PixelSplit;
    return 319 * static_cast<int64_t>(m.PixelTime) + (318 - split);
}

}  // namespace

uint8_t PdVisByte(int pd) {
    const uint8_t code = static_cast<uint8_t>(kPdModes[Clamp(pd)].vis & 0x7F);
    int ones = 0;
    for (int b = 0; b < 7; ++b) ones += (code >> b) & 1;
    // Bit 7 makes the number of ones even: 93 has five, so it becomes 221, while 95 has six and
    // stays 95.
    return static_cast<uint8_t>(code | ((ones & 1) << 7));
}

uint32_t PdLineUs(int pd) {
    const PdMode& m = kPdModes[Clamp(pd)];
    // One line carries four scans of the full width, for PD50 4 * 286 * 320 = 366080 us besides
    // sync and porch.
    return kPdSyncUs + kPdPorchUs + 4u * m.pixel_us * m.width;
}

int PdModeOfVis(uint8_t code) {
    for (int i = 0; i < kPdModeCount; ++i)
        if (kPdModes[i].vis == (code & 0x7F)) return i;
    return -1;
}

int PdModeOfName(const char* name) {
    char n[16] = {};
    std::size_t len = 0;
    for (const char* p = name; *p != 0; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (!std::isalnum(c)) continue;
        // Keeps the last byte zero for strcmp; a name with more than 15 letters and digits matches
        // nothing.
        if (len + 1 >= sizeof n) return -1;
        n[len++] = static_cast<char>(std::tolower(c));
    }
    for (int i = 0; i < kPdModeCount; ++i)
        if (std::strcmp(n, kPdModes[i].tool) == 0) return i;
    return -1;
}

const char* PdModeName(int pd) { return kPdModes[Clamp(pd)].name; }

int PdOfMode(uint16_t mode) {
    return mode >= kPdModeBase && mode < kPdModeBase + kPdModeCount ? mode - kPdModeBase : -1;
}

uint16_t PdStationMode(int pd) { return static_cast<uint16_t>(kPdModeBase + Clamp(pd)); }

const char* StationModeName(uint16_t mode) {
    const int pd = PdOfMode(mode);
    return pd >= 0 ? PdModeName(pd) : ModeName(mode);
}

uint64_t PdUnits(uint64_t t_us) {
    const int64_t shipped = MartinScan(DefaultImage().ModeTable[0]);
    int64_t now = MartinScan(g_config.block.ModeTable[0]);
    // The loaded mode 0 scan against the shipped one gives the clock correction. A ratio outside
    // half to double is taken as unusable, and the shipped timing applies uncorrected.
    if (now < shipped / 2 || now > shipped * 2) now = shipped;
    const unsigned __int128 units = static_cast<unsigned __int128>(t_us) * 2386364u *
                                    static_cast<uint64_t>(now);
    const unsigned __int128 per = static_cast<unsigned __int128>(1000000u) * static_cast<uint64_t>(shipped);
    // Adding half the divisor rounds to nearest: with unchanged timing, 1000 us is 2386.364 units
    // and gives 2386.
    return static_cast<uint64_t>((units + per / 2) / per);
}

ModeRecord PdModeRecord(int pd) {
    const PdMode& m = kPdModes[Clamp(pd)];
    ModeRecord r;
    const uint64_t scan = PdUnits(static_cast<uint64_t>(m.pixel_us) * m.width);
    r.PixelTime  = static_cast<uint16_t>(scan / m.width);
    const auto bumped = static_cast<uint16_t>(scan % m.width);
    // The remainder is spread as one extra unit on the last elements. PD50 scans 218400 units: 682
    // each, 160 left over, split 319 - 160 = 159, so elements 160 to 319 take 683.
    r.PixelSplit = static_cast<uint16_t>(m.width - 1 - bumped);
    r.TickTime   = static_cast<uint16_t>(PdUnits(1000));
    r.LineCount  = static_cast<uint16_t>(m.height / 2);
    r.LastPixel  = m.width;
    r.ModeType   = kPdModeType;
    r.SyncTicks  = 22;  // 20 ms sync and 2.08 ms porch in 1 ms ticks, the porch as two
    r.PorchTick  = 20;
    return r;
}

}  // namespace core
