// Every writer (audio file, pictures, screenshot, mode_def.cfg) against
// targets that are not plain files: a symbolic link is followed and kept, a
// FIFO and a device are written into and stay what they are, a read-only file
// and a directory are refused with the system's reason; nothing else in the
// directory changes, and no temporary file is left.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "core/config.h"
#include "platform/audio_out.h"
#include "platform/imaging.h"
#include "platform/surface.h"
#include "store/writers.h"
#include "store_test_support.h"

namespace {

using namespace store_test;

// Runs each writer against each kind of target and compares the directory before and after. A
// target is made in a directory of its own, Listing records what is there, the writer runs, and a
// second Listing may differ only in the entry the target's table row names. For a FIFO a reader
// thread runs alongside the write. The error list, the store-failure counter and the configuration
// path are global, so the test clears the first two before every write and the fixture resets the
// path at the end.
struct Entry {
    mode_t type = 0;
    mode_t mode = 0;
    std::string content;   // file bytes, or where a link points
    // Compares type, permission bits and content; times and inode numbers do not count as a
    // change.
    bool operator==(const Entry&) const = default;
};

std::map<std::string, Entry> Listing(const std::string& dir) {
    std::map<std::string, Entry> out;
    std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.c_str()), closedir);
    while (dirent* e = readdir(d.get())) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = dir + "/" + name;
        struct stat st {};
        // lstat describes a link itself, not the file it points to, so a link replaced by a plain
        // file shows up as a change of type.
        if (lstat(path.c_str(), &st) != 0) continue;
        Entry entry{static_cast<mode_t>(st.st_mode & S_IFMT), static_cast<mode_t>(st.st_mode & 07777), ""};
        // Only plain files are read. Opening a FIFO here could block, so FIFOs, devices and
        // directories are compared by type and mode with empty content.
        if (S_ISREG(st.st_mode)) {
            const std::vector<uint8_t> bytes = ReadBytes(path);
            entry.content.assign(bytes.begin(), bytes.end());
        } else if (S_ISLNK(st.st_mode)) {
            char to[4096];
            const ssize_t n = readlink(path.c_str(), to, sizeof to);
            if (n > 0) entry.content.assign(to, static_cast<std::size_t>(n));
        }
        out[name] = entry;
    }
    return out;
}

int GreyRows(void*, uint8_t* bgr, int, int rows, int stride, int width) {
    // Rows lie stride bytes apart, but only 3 * width bytes of each are filled.
    for (int r = 0; r < rows; ++r) std::memset(bgr + r * stride, 0x80, static_cast<std::size_t>(3 * width));
    return 0;
}

int g_store_failures = 0;
void CountStoreFailure() { ++g_store_failures; }

// Each writer: true when it reports success.
struct Writer {
    const char* name;
    bool shows_window;   // a failure opens the store's error window
    std::function<bool(const char* path)> write;
};

// Each entry turns its writer's own kind of result into a bool. The picture and screenshot entries
// take the current screen, so they need the video mode set in SetUp.
const Writer kWriters[] = {
    {"audio", false,
     [](const char* path) {
         std::string error;
         platform::WavWriter* w = platform::WavOpen(path, 8000, &error);
         if (w == nullptr) return false;
         const std::vector<int16_t> samples(800, 1234);
         platform::WavWrite(w, samples.data(), samples.size());
         // The result of the writes is taken from WavClose alone, so an error met while writing
         // samples must still be reported there.
         return platform::WavClose(w, true, &error);
     }},
    {"bmp picture", true, [](const char* path) { return store::WriteBmpPicture(path, store::kScreenSource, 1) == 1; }},
    {"tiff picture", true, [](const char* path) { return store::WriteTiffPicture(path, store::kScreenSource, 1) == 1; }},
    {"png picture", false,
     [](const char* path) {
         return platform::KitSave(path, platform::KitSaveKind::Png, 0, 32, 16, 8, GreyRows, nullptr) ==
                platform::kKitOk;
     }},
    {"screenshot", false, [](const char* path) { return platform::WriteScreenPng(path); }},
    {"mode_def.cfg", false,
     [](const char* path) {
         // The path stays set after the call, until the next write through this entry or TearDown.
         core::g_config.path = path;
         return core::StoreConfiguration();
     }},
};

enum class Target { Symlink, DanglingSymlink, Fifo, CharDevice, ReadOnly, Directory, PrivateFile };

struct TargetCase {
    const char* name;
    Target target;
    bool succeeds;
    int reason;             // errno the failure reports
    const char* changes;    // the one entry that may change, or ""
};

// For a link the change belongs to "real", so "out" must remain a link with the same text. The
// file of mode 0600 may change its bytes but must keep its mode.
const TargetCase kTargets[] = {
    {"symlink", Target::Symlink, true, 0, "real"},
    {"dangling symlink", Target::DanglingSymlink, true, 0, "real"},
    {"fifo", Target::Fifo, true, 0, ""},
    {"char device", Target::CharDevice, true, 0, ""},
    {"read-only file", Target::ReadOnly, false, EACCES, ""},
    {"directory", Target::Directory, false, EISDIR, ""},
    {"file of mode 0600", Target::PrivateFile, true, 0, "out"},
};

class WriterTargets : public ScratchDir {
protected:
    void SetUp() override {
        ScratchDir::SetUp();
        ui::UseVideoMode(274, 3);
        platform::InitImagingKit();
        core::g_config_hooks.store_failed = CountStoreFailure;
    }
    // The hook and the path are global and would otherwise carry over into later tests.
    void TearDown() override {
        core::g_config_hooks.store_failed = nullptr;
        core::g_config.path.clear();
        ScratchDir::TearDown();
    }
    // Makes the target in a fresh subdirectory; false when it cannot be made here.
    bool Make(const std::string& dir, Target t) {
        const std::string out = dir + "/out";
        switch (t) {
        case Target::Symlink:
            WriteBytes(dir + "/real", {'o', 'l', 'd'});
            // The link text is relative, so it resolves beside the link, in the target's own
            // directory.
            return symlink("real", out.c_str()) == 0;
        // "real" is deliberately not created: the writer has to create it through the link.
        case Target::DanglingSymlink: return symlink("real", out.c_str()) == 0;
        case Target::Fifo: return mkfifo(out.c_str(), 0644) == 0;
        case Target::CharDevice: return mknod(out.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
        case Target::ReadOnly:
            WriteBytes(out, {'o', 'l', 'd'});
            // The mode is set after the content, since the file could not normally be written
            // afterwards.
            return chmod(out.c_str(), 0444) == 0;
        case Target::Directory: return mkdir(out.c_str(), 0755) == 0;
        case Target::PrivateFile:
            WriteBytes(out, {'o', 'l', 'd'});
            return chmod(out.c_str(), 0600) == 0;
        }
        return false;
    }
};

TEST_F(WriterTargets, EachWriterTreatsEachTargetByItsKind) {
    int made = 0;
    for (const Writer& writer : kWriters) {
        for (const TargetCase& c : kTargets) {
            SCOPED_TRACE(std::string(writer.name) + " onto a " + c.name);
            // The number rises for each pair, even a skipped one, so no directory is used twice:
            // with seven targets the audio writer gets 0 to 6 and the BMP writer starts at 7.
            const std::string dir = Path(std::to_string(made++));
            ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
            if (!Make(dir, c.target)) {
                // Creating a device node usually needs privileges, so only that target may fail to
                // be made; any other failure stops the test.
                ASSERT_EQ(c.target, Target::CharDevice) << std::strerror(errno);
                continue;   // no mknod here
            }
            const auto before = Listing(dir);
            // A FIFO needs its reader; it takes everything until the writer is done.
            std::atomic<bool> written{false};
            std::atomic<std::size_t> received{0};
            std::thread reader;
            if (c.target == Target::Fifo) {
                // The read end is opened before the writer starts, so the writer's open finds a
                // reader. O_NONBLOCK keeps this open from waiting for a writer in turn.
                const int fd = open((dir + "/out").c_str(), O_RDONLY | O_NONBLOCK);
                ASSERT_GE(fd, 0);
                // A thread is needed because a FIFO buffers only a limited amount: a writer with
                // more to send would block forever if nobody read meanwhile.
                reader = std::thread([fd, &written, &received] {
                    char block[65536];
                    for (;;) {
                        pollfd p{fd, POLLIN, 0};
                        // The timeout lets the loop look at the flag again even when no data
                        // comes. Reading nothing is not the end by itself, as it also happens
                        // before the writer has opened the FIFO; the loop ends only once the flag
                        // is set too.
                        poll(&p, 1, 50);
                        const ssize_t n = read(fd, block, sizeof block);
                        if (n > 0) received += static_cast<std::size_t>(n);
                        else if (written) break;
                    }
                    close(fd);
                });
            }
            g_errors.clear();
            g_store_failures = 0;
            const bool ok = writer.write((dir + "/out").c_str());
            // Must be set before the join, or the reader would never leave its loop. The join in
            // turn must come before the atomics it refers to go out of scope.
            written = true;
            if (reader.joinable()) reader.join();
            EXPECT_EQ(ok, c.succeeds);
            if (!c.succeeds) {
                EXPECT_EQ(platform::DosLastErrno(), c.reason) << platform::DosLastReason();
                EXPECT_EQ(g_errors.size(), writer.shows_window ? 1u : 0u);
                // Made a std::string so that the text is compared, not two pointers.
                if (writer.name == std::string("mode_def.cfg")) {
                    EXPECT_EQ(g_store_failures, 1);
                }
            }
            if (c.target == Target::Fifo) {
                // Listing cannot show what went into a FIFO, so the reader's byte count is the
                // proof that data arrived.
                EXPECT_GT(received.load(), 0u);
            }
            // Nothing but the intended file changed; no temporary file appeared.
            auto after = Listing(dir);
            // A dangling link starts with one entry and ends with two, since "real" appears. Equal
            // counts, together with the check that the other names were there before, also rule
            // out a vanished entry.
            ASSERT_EQ(after.size(), before.size() + (c.target == Target::DanglingSymlink ? 1u : 0u));
            for (const auto& [name, entry] : after) {
                // An empty changes field matches no name, so every entry must then be unchanged.
                if (name == c.changes) {
                    EXPECT_EQ(entry.type, static_cast<mode_t>(S_IFREG)) << name;
                    // The old content is the three bytes "old", so more than three shows that the
                    // writer's data is there.
                    EXPECT_GT(entry.content.size(), 3u) << name;
                    // The file created through a dangling link has no earlier mode to compare
                    // with.
                    if (before.count(name) != 0) {
                        EXPECT_EQ(entry.mode, before.at(name).mode) << name;
                    }
                } else {
                    ASSERT_EQ(before.count(name), 1u) << "new entry " << name;
                    EXPECT_TRUE(entry == before.at(name)) << "changed " << name;
                }
            }
        }
    }
}

// /dev/full can be opened, but each write to it fails with ENOSPC, so this covers errors that come
// after a successful open.
TEST_F(WriterTargets, FullDeviceSaysWhy) {
    struct stat st {};
    if (stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode)) GTEST_SKIP() << "no /dev/full";
    for (const Writer& writer : kWriters) {
        SCOPED_TRACE(writer.name);
        EXPECT_FALSE(writer.write("/dev/full"));
        EXPECT_EQ(platform::DosLastErrno(), ENOSPC) << platform::DosLastReason();
        // Cleaning up after a failed write must not remove or replace the device node.
        ASSERT_EQ(stat("/dev/full", &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
}

}  // namespace
