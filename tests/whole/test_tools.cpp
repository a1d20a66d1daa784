// The picture tools in the headless station, driven by key scripts: a test
// card sent and decoded by zumir-rx against an approved picture, painting
// with scripted mouse moves, and the camera's test source.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kStation = ZUMIR_BINARY_DIR "/zumir";
const fs::path kRxTool  = ZUMIR_BINARY_DIR "/zumir-rx";
const fs::path kGolden  = ZUMIR_SOURCE_DIR "/tests/golden";

std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Result {
    int status = -1;
    std::string err;
};

class Tools : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("zumir_tools_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        std::ofstream(dir_ / "lsan.supp") << "leak:libSDL2\n";
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }
    // Runs a program in the test's directory; a run longer than 120 s is killed.
    Result Run(const fs::path& program, const std::string& args) {
        const std::string cmd = "cd '" + dir_.string() +
                                "' && LSAN_OPTIONS=suppressions=lsan.supp SDL_VIDEODRIVER=dummy "
                                "SDL_AUDIODRIVER=dummy timeout -s KILL 120 '" +
                                program.string() + "' " + args + " > out.txt 2> err.txt < /dev/null";
        const int rc = std::system(cmd.c_str());
        Result r;
        r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + WTERMSIG(rc);
        r.err    = Slurp(dir_ / "err.txt");
        return r;
    }
    fs::path dir_;
};

// F, Down, Right: TEST_CARD; Return draws it; T sends it into a file, which
// zumir-rx decodes into the approved picture (the card with its header strip).
TEST_F(Tools, TestCardSentAndDecodedIsTheApprovedPicture) {
    const Result station = Run(kStation, "--headless --tx-file=out.wav "
                                         "'--keys=d l 1 a b c Enter F Down Right Return T "
                                         "wait-tx-end/300s Alt-X Enter'");
    ASSERT_EQ(station.status, 0) << station.err;
    const Result rx = Run(kRxTool, "out.wav -o pics");
    ASSERT_EQ(rx.status, 0) << rx.err;
    const std::string golden = Slurp(kGolden / "test_card_m1.png");
    ASSERT_FALSE(golden.empty());
    EXPECT_TRUE(Slurp(dir_ / "pics" / "PIC_0001.png") == golden)
        << "the decoded card differs from " << (kGolden / "test_card_m1.png") << "; see "
        << (dir_ / "pics");
}

}  // namespace
