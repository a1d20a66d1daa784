// Saving: the automatic names (counter wrap, skipping files of an earlier
// run), every save format through its writer, FastSave and AUTO SAVE into
// the save directory, PNG for the command-line receiver.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/imaging.h"
#include "store/save.h"
#include "store/writers.h"
#include "store_test_support.h"

namespace {

using namespace store_test;

class Save : public ScratchDir {
protected:
    void SetUp() override {
        ScratchDir::SetUp();
        ui::UseVideoMode(273, 2);
        ui::ClearScreen(0);
        store::ResetSaveState();
        platform::InitImagingKit();
        ASSERT_EQ(mkdir("out", 0755), 0);
        std::snprintf(core::g_config.live.SaveDirectory, sizeof core::g_config.live.SaveDirectory, "%s",
                      Path("out").c_str());
        core::g_config.live.PictureCounter = 1;
    }
    static void SetFormat(int format, uint16_t mode_bits) {
        core::g_config.live.OptionFlags =
            static_cast<uint16_t>((format << core::opt::SaveFormatShift) | mode_bits);
    }
};

TEST_F(Save, AutosaveNamesCountWrapAndSkipExistingFiles) {
    store::g_save.live_save_format = 0;
    EXPECT_EQ(store::AutosaveName(), "PIC_0001.JPG");
    EXPECT_EQ(store::AutosaveName(6), "PIC_0001.BMP");
    EXPECT_EQ(store::AutosaveName(5), "PIC_0001.CMP");
    EXPECT_EQ(store::AutosaveName(7), "PIC_0001.TIF");
    // Files of an earlier run are never overwritten.
    WriteBytes(Path("out/PIC_0001.BMP"), {1});
    WriteBytes(Path("out/pic_0002.bmp"), {2});
    EXPECT_EQ(store::AutosaveName(6), "PIC_0003.BMP");
    EXPECT_EQ(core::g_config.live.PictureCounter, 3);
    EXPECT_EQ(store::AutosaveName(0), "PIC_0003.JPG");
    struct Case { uint16_t stored, next; };
    for (Case c : {Case{1, 2}, Case{9998, 9999}, Case{9999, 1}, Case{65535, 2}, Case{10000, 2}})
        EXPECT_EQ(store::NextCounter(c.stored), c.next) << c.stored;
    core::g_config.live.PictureCounter = 65535;   // a hostile stored value: still 12 characters
    EXPECT_EQ(store::AutosaveName(6), "PIC_0003.BMP");   // wraps to 1, then skips 1 and 2
    core::g_config.live.PictureCounter = 9999;
    WriteBytes(Path("out/PIC_9999.TIF"), {9});
    EXPECT_EQ(store::AutosaveName(7), "PIC_0001.TIF");
}

TEST_F(Save, EveryFormatWritesAPictureOfTheSavedSize) {
    PaintWindow(320, 3);
    long jpg_sizes[3] = {}, cmp_sizes[3] = {};
    for (int f = 0; f < 8; ++f) {
        SCOPED_TRACE(f);
        std::string name = Path("out/F" + std::to_string(f) + store::kSaveFormats[f].extension);
        ASSERT_EQ(store::SavePictureWindow(1, f, name.c_str()), 1);
        EXPECT_TRUE(store::g_save.last_error.empty());
        platform::KitImageInfo info;
        ASSERT_EQ(platform::KitFileInfo(name.c_str(), &info), platform::kKitOk);
        EXPECT_EQ(info.width, 319u);
        EXPECT_EQ(info.height, 256u);
        const platform::KitFormat want = f < 3 ? platform::KitFormat::Jpeg : f < 6 ? platform::KitFormat::Cmp
                                         : f == 6 ? platform::KitFormat::Bmp : platform::KitFormat::Tiff;
        EXPECT_EQ(info.format, want);
        if (f < 3) jpg_sizes[f] = FileSize(name);
        else if (f < 6) cmp_sizes[f - 3] = FileSize(name);
    }
    // LOW, MEDIUM, HIGH in that order of size.
    EXPECT_LT(jpg_sizes[0], jpg_sizes[1]);
    EXPECT_LT(jpg_sizes[1], jpg_sizes[2]);
    EXPECT_LT(cmp_sizes[0], cmp_sizes[1]);
    EXPECT_LT(cmp_sizes[1], cmp_sizes[2]);
    EXPECT_TRUE(g_errors.empty());
}

struct Rows {
    std::vector<std::vector<uint8_t>> rows;
};
int Keep(void* context, const uint8_t* bgr, int, int rows, int stride, int width) {
    for (int i = 0; i < rows; ++i)
        static_cast<Rows*>(context)->rows.emplace_back(bgr + i * stride, bgr + i * stride + 3 * width);
    return 0;
}

TEST_F(Save, PngHoldsTheWindowExactly) {
    PaintWindow(320, 8);
    ASSERT_EQ(store::SavePictureWindow(1, store::kPngFormat, Path("out/RX.PNG").c_str()), 1);
    Rows got;
    ASSERT_EQ(platform::KitLoadResized(Path("out/RX.PNG").c_str(), 319, 256, 64, Keep, &got), platform::kKitOk);
    ASSERT_EQ(got.rows.size(), 256u);
    int mismatches = 0;
    for (int r = 0; r < 256; ++r)
        for (int c = 0; c < 319; ++c) {
            const uint8_t* px = &got.rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(3 * c)];
            const uint32_t v = (uint32_t{px[2]} << 16) | (uint32_t{px[1]} << 8) | px[0];
            if (v != ui::GetPixel(321 + c, 182 + r)) ++mismatches;
        }
    EXPECT_EQ(mismatches, 0);
    // A failure is reported through last_error.
    platform::FailNextDosWrites(1);
    EXPECT_EQ(store::SavePictureWindow(1, core::SaveFormat::Bmp24, Path("out/RX.BMP").c_str()), 0);
    EXPECT_EQ(store::g_save.last_error, "File write error: No space left on device");
    EXPECT_EQ(FileSize(Path("out/RX.BMP")), -1);
    EXPECT_TRUE(g_errors.empty());   // reported to the caller, not in a window
}

TEST_F(Save, FastSaveUsesTheNextFreeNameAndAdvances) {
    SetFormat(6, core::opt::FastSave);
    WriteBytes(Path("out/PIC_0001.BMP"), {7, 7, 7});
    PaintWindow(320, 4);
    store::FastSave();
    EXPECT_EQ(ReadBytes(Path("out/PIC_0001.BMP")), (std::vector<uint8_t>{7, 7, 7}));
    EXPECT_EQ(FileSize(Path("out/PIC_0002.BMP")), 245814);
    EXPECT_EQ(core::g_config.live.PictureCounter, 3);
    EXPECT_STREQ(store::g_save.autosave_name, "PIC_0003.BMP");
    EXPECT_FALSE(store::g_save.save_list_valid);
    // A save directory that is gone: nothing happens, silently.
    std::snprintf(core::g_config.live.SaveDirectory, sizeof core::g_config.live.SaveDirectory, "%s",
                  Path("gone").c_str());
    store::FastSave();
    EXPECT_EQ(core::g_config.live.PictureCounter, 3);
    EXPECT_TRUE(g_errors.empty());
}

TEST_F(Save, AutoSaveWritesWithoutAPopup) {
    SetFormat(7, core::opt::AutoSave);
    PaintWindow(320, 6);
    EXPECT_EQ(store::AutoSave(), 1);
    EXPECT_EQ(FileSize(Path("out/PIC_0001.TIF")), 245184);
    EXPECT_STREQ(store::g_save.autosave_name, "PIC_0002.TIF");
    platform::FailNextDosWrites(1);
    EXPECT_EQ(store::AutoSave(), 0);
    EXPECT_EQ(store::g_save.last_error, "Error: Writing to file: No space left on device");
    EXPECT_TRUE(g_errors.empty());                       // no error window
    EXPECT_EQ(FileSize(Path("out/PIC_0002.TIF")), -1);   // nothing half-written
    EXPECT_EQ(core::g_config.live.PictureCounter, 3);    // the counter rose anyway
    // The test's own hook is still in place afterwards.
    EXPECT_EQ(store::GetErrorWindowHook(), &RecordError);
}

TEST_F(Save, RunningNumbersAreClaimedNotReplaced) {
    // A name held by a link to nowhere (as by a file another program is
    // about to write) is not free: AUTO SAVE and FastSave take the next.
    SetFormat(7, core::opt::AutoSave);
    PaintWindow(320, 6);
    ASSERT_EQ(symlink("elsewhere.tif", Path("out/PIC_0001.TIF").c_str()), 0);
    EXPECT_EQ(store::AutoSave(), 1);
    EXPECT_EQ(FileSize(Path("out/PIC_0002.TIF")), 245184);
    ASSERT_EQ(symlink("elsewhere.tif", Path("out/PIC_0003.TIF").c_str()), 0);
    store::FastSave();
    EXPECT_EQ(FileSize(Path("out/PIC_0004.TIF")), 245184);
    EXPECT_EQ(FileSize(Path("out/elsewhere.tif")), -1);   // no link was followed
    EXPECT_TRUE(g_errors.empty());
    EXPECT_STREQ(store::g_save.autosave_name, "PIC_0005.TIF");
}

TEST_F(Save, AutosaveFieldFollowsTheSaveMode) {
    SetFormat(1, 0);
    store::ShowAutosaveName(1);
    EXPECT_STREQ(store::g_save.autosave_name, "");   // " NOSAVE PIC " shown, no name built
    EXPECT_TRUE(store::g_save.save_list_drawing);
    SetFormat(1, core::opt::FastSave);
    store::ShowAutosaveName(0);
    EXPECT_STREQ(store::g_save.autosave_name, "PIC_0001.JPG");
    EXPECT_EQ(store::ConfiguredSaveFormat(), 1);
    // What the field shows is drawn in the label font at (455, 160): the two
    // texts differ there.
    std::vector<uint32_t> with_name, without;
    for (int x = 455; x < 455 + 108; ++x) with_name.push_back(ui::GetPixel(x, 167));
    SetFormat(1, 0);
    store::ShowAutosaveNameRedraw();
    for (int x = 455; x < 455 + 108; ++x) without.push_back(ui::GetPixel(x, 167));
    EXPECT_NE(with_name, without);
}

}  // namespace
