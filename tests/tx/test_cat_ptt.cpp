// PTT by the rig's CAT port with hamlib's dummy rig, and PTT on the DTR line:
// the rig keyed for every row of a transmission and released at its end, on
// Escape and by the exit hook; the PTT setting off leaves the rig alone; a
// rig that cannot be used says so once and the picture is sent unkeyed.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "platform/cat_ptt.h"
#include "platform/keyboard.h"
#include "platform/options.h"
#include "platform/serial.h"
#include "platform/signals.h"
#include "tx/encoder.h"
#include "tx/transmit.h"
#include "tx_fixture.h"

namespace {

namespace fs = std::filesystem;

struct RowCheck {
    int rows          = 0;
    int keyed_rows    = 0;
    int escape_at_row = -1;  // pushes Escape when this many rows are sent
};
RowCheck g_rows;

void CheckRow(int) {
    bool on = false;
    if (platform::CatReadPtt(&on) && on) ++g_rows.keyed_rows;
    if (++g_rows.rows == g_rows.escape_at_row) platform::QueueKey(27);
}

class CatPtt : public ::testing::Test {
protected:
    void SetUp() override {
        txtest::ResetStation(16, core::opt::PttRts);  // Robot 8 b/w: a short picture
        platform::ResetKeyboard();
        // Each test its own files: ctest runs them side by side.
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        record_ = txtest::TempPath("cat_ptt_" + name + ".rec");
        wav_    = txtest::TempPath("cat_ptt_" + name + ".wav");
        fs::remove(record_);
        platform::g_options.ptt       = platform::PttMethod::Cat;
        platform::g_options.rig_model = 1;  // hamlib's dummy rig
        platform::g_options.rig_port  = "record:" + record_;
        platform::g_options.tx_file   = wav_;
        g_rows                        = RowCheck{};
        tx::g_enc.progress            = CheckRow;
    }
    void TearDown() override {
        tx::g_enc.progress = nullptr;
        platform::ResetSerial();
        platform::ResetOptions();
        platform::ResetKeyboard();
        fs::remove(record_);
        fs::remove(wav_);
    }
    std::string record_, wav_;
};

TEST_F(CatPtt, KeyedForEveryRowAndReleasedAtTheEnd) {
    EXPECT_EQ(tx::TransmitPicture(), 1);
    EXPECT_GT(g_rows.rows, 100);
    EXPECT_EQ(g_rows.keyed_rows, g_rows.rows);
    bool on = true;
    ASSERT_TRUE(platform::CatReadPtt(&on));
    EXPECT_FALSE(on);
    EXPECT_EQ(txtest::ReadLines(record_), (std::vector<std::string>{"PTT 1", "PTT 0"}));
}

TEST_F(CatPtt, EscapeReleases) {
    g_rows.escape_at_row = 20;
    EXPECT_EQ(tx::TransmitPicture(), 0);
    EXPECT_EQ(g_rows.rows, 20);
    EXPECT_EQ(g_rows.keyed_rows, 20);
    bool on = true;
    ASSERT_TRUE(platform::CatReadPtt(&on));
    EXPECT_FALSE(on);
    EXPECT_EQ(txtest::ReadLines(record_), (std::vector<std::string>{"PTT 1", "PTT 0"}));
}

TEST_F(CatPtt, PttSettingOffLeavesTheRigAlone) {
    core::g_config.live.OptionFlags = 0;
    EXPECT_EQ(tx::TransmitPicture(), 1);
    EXPECT_EQ(g_rows.keyed_rows, 0);
    EXPECT_FALSE(fs::exists(record_));  // the rig was never opened
}

TEST_F(CatPtt, TheExitHookReleasesAKeyedRig) {
    platform::SerialWriteModemControl(0, platform::kMcrRts);
    bool on = false;
    ASSERT_TRUE(platform::CatReadPtt(&on));
    EXPECT_TRUE(on);
    platform::RunSafetyHooks();
    ASSERT_TRUE(platform::CatReadPtt(&on));
    EXPECT_FALSE(on);
    platform::RunSafetyHooks();  // once released, the hook does nothing more
    EXPECT_EQ(txtest::ReadLines(record_), (std::vector<std::string>{"PTT 1", "PTT 0"}));
}

TEST_F(CatPtt, ARigThatCannotBeUsedSaysSoOnceAndTheTransmissionRunsUnkeyed) {
    platform::g_options.rig_model = 99999999;  // no such model
    testing::internal::CaptureStderr();
    EXPECT_EQ(tx::TransmitPicture(), 1);
    EXPECT_EQ(tx::TransmitPicture(), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_rows.keyed_rows, 0);
    const std::size_t first = err.find("the rig (model 99999999");
    ASSERT_NE(first, std::string::npos) << err;
    EXPECT_NE(err.find("transmitting without PTT"), std::string::npos) << err;
    EXPECT_EQ(err.find("the rig (model", first + 1), std::string::npos) << err;
}

TEST_F(CatPtt, ARealRigIsLeftAloneWhenTheAudioGoesToAFile) {
    // A rig port that is no recording: the audio goes to --tx-file, so no
    // radio is on the air and the port is never opened (it does not exist).
    platform::g_options.rig_port = "/nonexistent/rig";
    testing::internal::CaptureStderr();
    EXPECT_EQ(tx::TransmitPicture(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    bool on = false;
    EXPECT_FALSE(platform::CatReadPtt(&on));
}

TEST(DtrPtt, TheDtrLineKeysAndBothLinesRestUnkeyed) {
    txtest::ResetStation(16, core::opt::PttRts);
    const std::string record = txtest::TempPath("dtr_ptt.rec");
    const std::string wav    = txtest::TempPath("dtr_ptt.wav");
    platform::g_options.ptt     = platform::PttMethod::Dtr;
    platform::g_options.tx_file = wav;
    platform::SetSerialPath(0, "record:" + record);
    EXPECT_EQ(tx::TransmitPicture(), 1);
    platform::ResetSerial();
    platform::ResetOptions();
    EXPECT_EQ(txtest::ReadLines(record), (std::vector<std::string>{"MCR 0", "MCR 1", "MCR 0"}));
    fs::remove(record);
    fs::remove(wav);
}

TEST(NoPtt, NothingIsKeyedAndThePortStaysShut) {
    txtest::ResetStation(16, core::opt::PttRts);
    const std::string record = txtest::TempPath("none_ptt.rec");
    const std::string wav    = txtest::TempPath("none_ptt.wav");
    fs::remove(record);
    platform::g_options.ptt     = platform::PttMethod::None;
    platform::g_options.tx_file = wav;
    platform::SetSerialPath(0, "record:" + record);
    EXPECT_EQ(tx::TransmitPicture(), 1);
    platform::ResetSerial();
    platform::ResetOptions();
    EXPECT_FALSE(fs::exists(record));
    fs::remove(wav);
}

}  // namespace
