// DOS file layer: drive and handle calls, 8.3 names and aliases in directory
// searches, alias and case-insensitive resolution, atomic replacement.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "platform/dosfs.h"

namespace {

using namespace platform;

// Runs the DOS-style file calls against real files in a new directory under /tmp that is made
// current for each test, so the tests can use bare names. Touch and Slurp go straight to the host
// file system, which lets a test prepare and check files without relying on the calls it examines.
// Search gathers a whole find-first, find-next run into a map. The layer is reset before and after
// each test so that its state does not pass from one to the next.
class DosFsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the six X characters, so this must be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/zumir-dosfs-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // The old directory is saved before the change, because TearDown needs it to get out
        // again.
        ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        ResetDosFs();
    }
    void TearDown() override {
        ResetDosFs();
        // Step out before deleting. A process left in a removed directory would make getcwd fail
        // in the next SetUp.
        EXPECT_EQ(chdir(old_cwd_), 0);
        std::string cmd = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    static void Touch(const std::string& name, const std::string& content) {
        // The temporary stream is closed at the end of this statement, so the content is in the
        // file when Touch returns. An existing file is overwritten.
        std::ofstream(name, std::ios::binary) << content;
    }
    static std::string Slurp(const std::string& name) {
        // A file that cannot be opened gives an empty string, the same as an empty file.
        std::ifstream f(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    // Every name the search reports, with its attributes.
    static std::map<std::string, uint8_t> Search(const char* pattern, uint8_t attributes) {
        // The map makes comparisons independent of directory order, but a name reported twice
        // would show up once. Any code other than kDosOk ends the loop, so a bad path gives an
        // empty map, just like no match.
        std::map<std::string, uint8_t> names;
        DosFindData f;
        for (int r = DosFindFirst(pattern, attributes, &f); r == kDosOk; r = DosFindNext(&f))
            names[f.name] = f.attributes;
        return names;
    }
    std::string dir_;
    char old_cwd_[4096] = {};
};

TEST_F(DosFsTest, OnlyDriveCExists) {
    EXPECT_EQ(DosCurrentDrive(), kDriveC);
    EXPECT_EQ(DosSelectDrive(kDriveC), kDosOk);
    EXPECT_EQ(DosSelectDrive(1), kDosInvalidDrive);
    EXPECT_EQ(DosSelectDrive(4), kDosInvalidDrive);
    char cwd[4096];
    ASSERT_EQ(DosGetCurrentDirectory(cwd, sizeof cwd), kDosOk);
    EXPECT_EQ(std::string(cwd), dir_);
    // The test directory's path is far longer than four bytes, so the call must fail and not hand
    // back a shortened path.
    char tiny[4];
    EXPECT_NE(DosGetCurrentDirectory(tiny, sizeof tiny), kDosOk);
}

TEST_F(DosFsTest, HandleCallsReturnErrorsInsteadOfAsking) {
    int h = -1;
    ASSERT_EQ(DosCreate("DATA.BIN", &h), kDosOk);
    uint32_t done = 0;
    ASSERT_EQ(DosWrite(h, "abcdef", 6, &done), kDosOk);
    EXPECT_EQ(done, 6u);
    uint64_t pos = 0;
    // Starting at offset 2, only four of the six bytes are left although eight are asked for.
    ASSERT_EQ(DosSeek(h, 2, DosSeekFrom::Start, &pos), kDosOk);
    char buf[8] = {};
    ASSERT_EQ(DosRead(h, buf, 8, &done), kDosOk);
    EXPECT_EQ(done, 4u);   // a short read at the end is not an error
    EXPECT_EQ(std::string(buf, 4), "cdef");
    EXPECT_EQ(DosClose(h), kDosOk);
    // h still holds the old number after the close, and a second use of it must be refused.
    EXPECT_EQ(DosClose(h), kDosInvalidHandle);
    EXPECT_EQ(DosRead(h, buf, 1, &done), kDosInvalidHandle);
    EXPECT_EQ(DosOpen("MISSING.BMP", DosOpenMode::Read, &h), kDosFileNotFound);
    EXPECT_EQ(DosDelete("MISSING.BMP"), kDosFileNotFound);
    // A missing directory on the way has its own code, distinct from a missing file in a directory
    // that exists.
    EXPECT_EQ(DosCreate("NODIR/X.BMP", &h), kDosPathNotFound);
    ASSERT_EQ(mkdir("SUB", 0755), 0);
    EXPECT_EQ(DosOpen("SUB", DosOpenMode::Read, &h), kDosAccessDenied);
    EXPECT_EQ(DosDelete("SUB"), kDosAccessDenied);
}

TEST_F(DosFsTest, SearchReportsCapitalsAndAliases) {
    Touch("cat.bmp", "1");
    // This name and the next differ only in case, so the test needs a case-sensitive file system
    // to hold both files.
    Touch("Pic.bmp", "2");
    Touch("PIC.BMP", "3");
    Touch("holiday photo.jpeg", "4");
    Touch("scan.tiff", "5");
    Touch("a+b.gif", "6");
    Touch("README", "7");
    Touch(".hidden", "8");
    auto names = Search("*.*", 0);
    // A name that fits 8.3 is only put in capitals, as with cat.bmp. Others lose their blanks, get
    // an underscore for characters such as the plus sign, keep at most six letters and gain ~1, so
    // "holiday photo.jpeg" becomes HOLIDA~1.JPG. Of the two colliding names, the one already in
    // capitals keeps PIC.BMP. The dot file is absent because the hidden attribute was not asked
    // for.
    std::map<std::string, uint8_t> expected = {
        {"CAT.BMP", kAttrArchive},   {"PIC.BMP", kAttrArchive},  {"PIC~1.BMP", kAttrArchive},
        {"HOLIDA~1.JPG", kAttrArchive}, {"SCAN~1.TIF", kAttrArchive}, {"A_B~1.GIF", kAttrArchive},
        {"README", kAttrArchive}};
    EXPECT_EQ(names, expected);
    // The same directory gives the same aliases, and each alias reaches its file.
    EXPECT_EQ(Search("*.*", 0), names);
    EXPECT_EQ(DosShortName(".", "Pic.bmp"), "PIC~1.BMP");
    const std::map<std::string, std::string> content = {
        {"PIC.BMP", "3"}, {"PIC~1.BMP", "2"}, {"HOLIDA~1.JPG", "4"}, {"cat.BMP", "1"}, {"SCAN~1.TIF", "5"}};
    // Each file holds a different digit, so reading one byte tells which file a name has reached.
    for (const auto& [name, text] : content) {
        int h = -1;
        ASSERT_EQ(DosOpen(name.c_str(), DosOpenMode::Read, &h), kDosOk) << name;
        char c = 0;
        uint32_t done = 0;
        EXPECT_EQ(DosRead(h, &c, 1, &done), kDosOk);
        EXPECT_EQ(std::string(1, c), text) << name;
        DosClose(h);
    }
}

TEST_F(DosFsTest, PatternsAndDirectoryAttribute) {
    Touch("ONE.JPG", "x");
    Touch("TWO.TXT", "x");
    Touch("NOEXT", "x");
    ASSERT_EQ(mkdir("PICS", 0755), 0);
    ASSERT_EQ(mkdir("old.dir", 0755), 0);
    EXPECT_EQ(Search("*.JPG", 0).size(), 1u);
    // Question marks cover three characters at most: ONE.JPG and TWO.TXT match, NOEXT is too long,
    // and old.dir is a directory.
    EXPECT_EQ(Search("???.*", 0).size(), 2u);
    // Without the directory attribute no directory is reported.
    auto files = Search("*.???", 0);
    EXPECT_EQ(files.count("PICS"), 0u);
    EXPECT_EQ(files.size(), 3u);
    // "*." matches names without an extension, "." and ".." included.
    auto dirs = Search("*.", kAttrDirectory);
    EXPECT_EQ(dirs.count("PICS"), 1u);
    EXPECT_EQ(dirs["PICS"], kAttrDirectory);
    EXPECT_EQ(dirs.count("."), 1u);
    EXPECT_EQ(dirs.count(".."), 1u);
    // The directory attribute adds directories to the ordinary files and does not replace them.
    EXPECT_EQ(dirs.count("NOEXT"), 1u);
    EXPECT_EQ(dirs.count("OLD.DIR"), 0u);
    DosFindData f;
    EXPECT_EQ(DosFindFirst("*.XYZ", 0, &f), kDosNoMoreFiles);
    EXPECT_EQ(DosFindFirst("NOWHERE/*.*", 0, &f), kDosPathNotFound);
    // At the root there is no "..".
    auto root = Search("/*.", kAttrDirectory);
    EXPECT_EQ(root.count(".."), 0u);
}

TEST_F(DosFsTest, TrailingBlanksCaseAndAliasesInFileCalls) {
    Touch("icon_00.img", "icon");
    Touch("Long Name File.jpeg", "long");
    int h = -1;
    ASSERT_EQ(DosOpen("ICON_00.IMG ", DosOpenMode::Read, &h), kDosOk);
    DosClose(h);
    EXPECT_TRUE(DosFileExists("ICON_00.IMG  "));
    // The alias drops the blanks of "Long Name File" and keeps the first six letters, LONGNA.
    ASSERT_EQ(DosRename("LONGNA~1.JPG", "short.jpg"), kDosOk);
    EXPECT_EQ(Slurp("short.jpg"), "long");
    Touch("other.jpg", "o");
    EXPECT_NE(DosRename("other.jpg", "SHORT.JPG "), kDosOk);   // no rename over an existing file
    EXPECT_EQ(Slurp("short.jpg"), "long");
    ASSERT_EQ(DosDelete("SHORT.JPG"), kDosOk);
    EXPECT_FALSE(DosFileExists("short.jpg"));
    // Creating a file takes the name given.
    ASSERT_EQ(DosCreate("PIC_0001.BMP", &h), kDosOk);
    DosClose(h);
    // access asks the host directly, so this proves the exact spelling on disk.
    EXPECT_EQ(access("PIC_0001.BMP", F_OK), 0);
}

TEST_F(DosFsTest, AtomicWriteKeepsTheEarlierFileOnFailure) {
    ASSERT_EQ(WriteFileAtomically("SAVE.BMP", "first", 5), kDosOk);
    EXPECT_EQ(Slurp("SAVE.BMP"), "first");
    ASSERT_EQ(WriteFileAtomically("save.bmp ", "second", 6), kDosOk);   // reaches the same file
    EXPECT_EQ(Slurp("SAVE.BMP"), "second");
    // Makes just the next write fail, as a full disk might, so the calls further down work
    // normally again.
    FailNextDosWrites(1);
    EXPECT_NE(WriteFileAtomically("SAVE.BMP", "third!", 6), kDosOk);
    EXPECT_EQ(Slurp("SAVE.BMP"), "second");
    AtomicFile f;
    // Until a commit, written data must stay out of the target. Aborting after a successful write
    // shows this.
    ASSERT_EQ(AtomicBegin(&f, "SAVE.BMP"), kDosOk);
    ASSERT_EQ(AtomicWrite(&f, "partial", 7), kDosOk);
    AtomicAbort(&f);
    EXPECT_EQ(Slurp("SAVE.BMP"), "second");
    EXPECT_NE(WriteFileAtomically("NODIR/SAVE.BMP", "x", 1), kDosOk);
    // No temporary file is left behind.
    auto names = Search("*.*", kAttrHidden);
    // The search includes hidden files, so a temporary file with a leading dot would be counted as
    // well.
    EXPECT_EQ(names.size(), 1u);
    struct stat st {};
    ASSERT_EQ(stat("SAVE.BMP", &st), 0);
    // 0044 are the read bits for group and others. A file left with the 0600 that mkstemp gives
    // would fail here.
    EXPECT_NE(st.st_mode & 0044, 0u);   // readable as a plainly created file would be
}

TEST_F(DosFsTest, NewNamesAreClaimedWithoutReplacing) {
    AtomicFile f;
    ASSERT_EQ(AtomicBeginNew(&f, "PIC_0001.PNG"), kDosOk);
    ASSERT_EQ(AtomicWrite(&f, "mine", 4), kDosOk);
    // An unnamed file leaves nothing behind if the program is killed now.
    if (f.unnamed) {
        EXPECT_TRUE(Search("*.*", kAttrHidden).empty());
    }
    Touch("PIC_0001.PNG", "theirs");   // another program got there first
    // The name is checked again at commit, since the other file appeared after the begin call had
    // succeeded.
    EXPECT_EQ(AtomicCommit(&f), kDosFileExists);
    EXPECT_EQ(Slurp("PIC_0001.PNG"), "theirs");
    EXPECT_EQ(AtomicBeginNew(&f, "PIC_0001.PNG"), kDosFileExists);
    ASSERT_EQ(AtomicBeginNew(&f, "PIC_0002.PNG"), kDosOk);
    ASSERT_EQ(AtomicWrite(&f, "mine", 4), kDosOk);
    ASSERT_EQ(AtomicCommit(&f), kDosOk);
    EXPECT_EQ(Slurp("PIC_0002.PNG"), "mine");
    EXPECT_EQ(Search("*.*", kAttrHidden).size(), 2u);
}

TEST_F(DosFsTest, ReplacingKeepsModeAndLinks) {
    Touch("real.cfg", "old");
    // An uncommon mode, so that a replacement created with default permissions would be noticed.
    ASSERT_EQ(chmod("real.cfg", 0640), 0);
    ASSERT_EQ(symlink("real.cfg", "mode_def.cfg"), 0);
    ASSERT_EQ(symlink("mode_def.cfg", "twice.cfg"), 0);
    // The write has to follow twice.cfg to mode_def.cfg to real.cfg. Renaming a new file over the
    // first name would destroy the link and leave real.cfg old.
    ASSERT_EQ(WriteFileAtomically("twice.cfg", "new", 3), kDosOk);
    EXPECT_EQ(Slurp("real.cfg"), "new");
    struct stat st {};
    // lstat looks at the link itself, where stat would follow it and report the regular file.
    ASSERT_EQ(lstat("mode_def.cfg", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat("real.cfg", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // A loop of links is an error, not a hang.
    ASSERT_EQ(symlink("loop.b", "loop.a"), 0);
    ASSERT_EQ(symlink("loop.a", "loop.b"), 0);
    EXPECT_NE(WriteFileAtomically("loop.a", "x", 1), kDosOk);
    EXPECT_EQ(DosLastErrno(), ELOOP);
    EXPECT_EQ(DosWriteErrorText("loop.a"), std::string("cannot write loop.a: ") + std::strerror(ELOOP));
}

}  // namespace
