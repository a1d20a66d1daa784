// The PD modes' names and station mode numbers: the name table's form, the
// title row's name of every mode number, and no PD number reaching the
// design's 27-entry tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/config.h"
#include "core/pd_modes.h"

namespace {

// Each name fills exactly 15 columns. A two-digit mode takes a leading space, so that " PD50" and
// "PD120" both end at column 5 and " col" starts at the same place.
TEST(PdNames, TheNameTablesForm) {
    const char* expected[core::kPdModeCount] = {" PD50 col      ", " PD90 col      ", "PD120 col      ",
                                                "PD160 col      ", "PD180 col      ", "PD240 col      ",
                                                "PD290 col      "};
    for (int pd = 0; pd < core::kPdModeCount; ++pd) {
        const char* name = core::PdModeName(pd);
        EXPECT_STREQ(name, expected[pd]);
        // 15 characters as the design's names, " col" after the mode, as in " M1 col Martin ".
        EXPECT_EQ(std::strlen(name), 15u);
        EXPECT_EQ(std::string(name).substr(5, 4), " col");
        EXPECT_EQ(std::strlen(core::ModeName(0)), 15u);
    }
    // An index just below or just past the table, -1 or kPdModeCount, falls back to entry 0
    // instead of reading outside it.
    EXPECT_STREQ(core::PdModeName(-1), core::PdModeName(0));
    EXPECT_STREQ(core::PdModeName(core::kPdModeCount), core::PdModeName(0));
}

TEST(PdNames, StationModeNumbers) {
    struct Case { uint16_t mode; int pd; const char* name; };
    // The rows sit on the borders of the ranges: 26 is the last design mode, 27 to 33 map to PD
    // indices 0 to 6, and 34 and 0xFFFF belong to neither, so they give -1 and the name of mode 0.
    const Case cases[] = {
        {0, -1, " M1 col Martin "},  {23, -1, "72s col Robot  "}, {26, -1, "96s col SC-1   "},
        {27, 0, " PD50 col      "},  {29, 2, "PD120 col      "}, {33, 6, "PD290 col      "},
        {34, -1, " M1 col Martin "}, {0xFFFF, -1, " M1 col Martin "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(core::PdOfMode(c.mode), c.pd) << c.mode;
        EXPECT_STREQ(core::StationModeName(c.mode), c.name) << c.mode;
        // The way back is checked for PD rows only, because -1 would come back as the first PD
        // mode's number.
        if (c.pd >= 0) {
            EXPECT_EQ(core::PdStationMode(c.pd), c.mode);
        }
    }
    EXPECT_EQ(core::PdStationMode(-3), core::PdStationMode(0));
    EXPECT_EQ(core::PdStationMode(99), core::PdStationMode(0));
}

TEST(PdNames, APdCurrentModeNeverIndexesTheDesignsTable) {
    core::ResetConfigState();
    core::g_config.block = core::DefaultImage();
    core::TakeLiveCopies();
    for (int pd = 0; pd < core::kPdModeCount; ++pd) {
        core::g_config.live.CurrentMode = core::PdStationMode(pd);
        EXPECT_EQ(core::CurrentModeIndex(), 0);
        const core::ModeRecord& r = core::CurrentModeRecord();
        EXPECT_EQ(r.ModeType, core::kPdModeType);
        EXPECT_EQ(r.ForceFreeRun, 0);
        // PD sends two picture lines in one transmitted line, hence half the height.
        EXPECT_EQ(uint16_t{r.LineCount}, core::kPdModes[pd].height / 2);
    }
    core::g_config.live.CurrentMode = 11;
    // Comparing addresses shows that a design mode yields the table entry itself, not a copy.
    EXPECT_EQ(&core::CurrentModeRecord(), &core::g_config.block.ModeTable[11]);
}

}  // namespace
