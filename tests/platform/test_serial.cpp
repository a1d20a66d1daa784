// Serial lines: the recording device writing every register value, a port
// opened without keying, an unusable device (missing, or a pty without
// modem lines) keying nothing with one message, a new device for a port,
// and RTS dropped by the safety hook.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/serial.h"
#include "platform/signals.h"

namespace {

std::string Temp(const std::string& name) { return std::string(ZUMIR_BINARY_DIR) + "/serial_test_" + name; }

std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream f(path);
    for (std::string l; std::getline(f, l);) out.push_back(l);
    return out;
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(Serial, RecordingDeviceKeepsEveryRegisterValue) {
    platform::ResetSerial();
    const std::string rec = Temp("rec");
    platform::SetSerialPath(2, "record:" + rec);
    platform::SerialWriteModemControl(2, platform::kMcrRts);
    platform::SerialWriteLineControl(2, platform::kLcrBreak, 1000);
    platform::SerialWriteLineControl(2, 0, 1994);
    platform::SerialWriteModemControl(2, platform::kMcrDtr);
    platform::SerialWriteModemControl(3, platform::kMcrRts);  // another port: not this file
    platform::ResetSerial();
    const std::vector<std::string> want = {"MCR 1", "MCR 2", "LCR 64 1000", "LCR 0 1994", "MCR 1"};
    EXPECT_EQ(Lines(rec), want);
    std::remove(rec.c_str());
}

TEST(Serial, UnusableDevicesKeyNothingAndSaySoOnce) {
    platform::ResetSerial();
    // A missing device.
    platform::SetSerialPath(0, "/nonexistent/ttyZ9");
    testing::internal::CaptureStderr();
    platform::SerialWriteModemControl(0, platform::kMcrRts);
    platform::SerialWriteLineControl(0, platform::kLcrBreak, 0);
    platform::SerialWriteModemControl(0, platform::kMcrDtr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Count(err, "COM_1"), 1) << err;
    // A pseudo-terminal opens but has no modem lines.
    // Where none can be had (a chroot without /dev/pts) that part is skipped.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    const char* slave =
        master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0 ? ptsname(master) : nullptr;
    if (slave == nullptr || access(slave, R_OK | W_OK) != 0) {
        const int why = errno;
        if (master >= 0) close(master);
        platform::ResetSerial();
        GTEST_SKIP() << "no pseudo-terminal can be opened here (" << std::strerror(why)
                     << "): the pty part of this test is skipped";
    }
    platform::SetSerialPath(1, slave);
    testing::internal::CaptureStderr();
    platform::SerialWriteModemControl(1, platform::kMcrRts);
    platform::SerialWriteModemControl(1, platform::kMcrDtr);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Count(err, "COM_2"), 1) << err;
    close(master);
    platform::ResetSerial();
}

TEST(Serial, NewDeviceForAPortAndTheSafetyHook) {
    platform::ResetSerial();
    const std::string a = Temp("a"), b = Temp("b");
    platform::SetSerialPath(0, "record:" + a);
    platform::SerialWriteModemControl(0, platform::kMcrRts);
    platform::SetSerialPath(0, "record:" + b);  // lets go of a
    platform::SerialWriteModemControl(0, platform::kMcrRts);
    platform::RunSafetyHooks();  // what a fatal signal or the exit does
    EXPECT_EQ(Lines(a), (std::vector<std::string>{"MCR 1", "MCR 2", "MCR 1"}));
    const auto lb = Lines(b);
    ASSERT_GE(lb.size(), 3u);
    EXPECT_EQ(lb[1], "MCR 2");
    EXPECT_EQ(lb[2], "MCR 1");  // RTS dropped by the hook
    platform::ResetSerial();
    std::remove(a.c_str());
    std::remove(b.c_str());
}

uint64_t g_played = 0;
uint64_t Played() { return g_played; }

TEST(Serial, FileAudioLeavesRealDevicesAloneButRecords) {
    platform::ResetSerial();
    const std::string rec = Temp("file");
    platform::SetSerialPath(0, "record:" + rec);
    platform::SerialSetTxdClock(Played, false);
    platform::SerialWriteModemControl(0, platform::kMcrRts);
    platform::SerialWriteLineControl(0, platform::kLcrBreak, 5);
    platform::SerialSetTxdClock(nullptr, true);
    platform::ResetSerial();
    EXPECT_EQ(Lines(rec), (std::vector<std::string>{"MCR 1", "MCR 2", "LCR 64 5", "MCR 1"}));
    std::remove(rec.c_str());
}

}  // namespace
