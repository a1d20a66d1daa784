// The command-line tools load only what they use: neither the sound system
// nor hamlib (with all they pull in) is mapped into zumir-rx or zumir-tx,
// while the station keeps both. None maps the shared GraphicsMagick at
// start-up (the others load it with their first picture); zumir-rx has it
// linked in with the station's own coders only, without HEIF or JPEG XL.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// The shared objects the dynamic loader would map for `program`, as ldd
// lists them (the loader's own trace mode: the program itself does not run).
std::string LoadedObjects(const std::string& program) {
    const std::string cmd = "LD_TRACE_LOADED_OBJECTS=1 '" + program + "' 2>&1";
    std::string text;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return text;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p) != nullptr) text += buf;
    pclose(p);
    return text;
}

TEST(StartUp, ToolsLoadNeitherSdlNorHamlib) {
    for (const char* tool : {"/zumir-rx", "/zumir-tx"}) {
        const std::string libs = LoadedObjects(std::string(ZUMIR_BINARY_DIR) + tool);
        SCOPED_TRACE(tool);
        ASSERT_NE(libs.find("libsndfile"), std::string::npos) << libs;  // the trace worked
        EXPECT_EQ(libs.find("libSDL2"), std::string::npos) << libs;
        EXPECT_EQ(libs.find("libhamlib"), std::string::npos) << libs;
        EXPECT_EQ(libs.find("GraphicsMagick"), std::string::npos) << libs;
    }
    const std::string rx = LoadedObjects(std::string(ZUMIR_BINARY_DIR) + "/zumir-rx");
    for (const char* codec : {"libheif", "libjxl", "libde265", "libx265", "libaom", "libdav1d", "libhwy"})
        EXPECT_EQ(rx.find(codec), std::string::npos) << codec;
    const std::string station = LoadedObjects(std::string(ZUMIR_BINARY_DIR) + "/zumir");
    EXPECT_NE(station.find("libSDL2"), std::string::npos) << station;
    EXPECT_NE(station.find("libhamlib"), std::string::npos) << station;
    EXPECT_EQ(station.find("GraphicsMagick"), std::string::npos) << station;
}

}  // namespace
