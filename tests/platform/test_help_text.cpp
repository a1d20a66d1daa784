// zumir --help: the two arguments explained, every option's description in
// one column, continuation lines under it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "platform/options.h"

namespace {

TEST(HelpText, ExplainsTheArgumentsAndKeepsItsColumns) {
    const std::string help = platform::OptionsHelpText();
    EXPECT_EQ(help.rfind("Usage: zumir [options] [header] [#VESA_MODE]\n", 0), 0u);
    EXPECT_NE(help.find("\n  header  "), std::string::npos);
    EXPECT_NE(help.find("\n  #VESA_MODE  "), std::string::npos);
    for (const char* option : {"--list-audio", "--list-serial", "--keys=SCRIPT", "--scale=N"})
        EXPECT_NE(help.find(std::string("\n  ") + option + " "), std::string::npos) << option;
    std::istringstream in(help);
    bool column_next = false;  // an option too long for the column stands alone
    int entries      = 0;
    for (std::string line; std::getline(in, line);) {
        SCOPED_TRACE(line);
        if (line.rfind("  ", 0) != 0) continue;  // "Usage:", "Options:", the notes
        const bool alone = line.find(' ', 2) == std::string::npos;
        if (column_next || (line.rfind("  --", 0) != 0 && line.rfind("  header", 0) != 0 &&
                               line.rfind("  #VESA", 0) != 0)) {
            EXPECT_EQ(line.find_first_not_of(' '), 26u);
        } else if (!alone) {
            ++entries;
            ASSERT_GE(line.size(), 27u);
            EXPECT_EQ(line[25], ' ');
            EXPECT_NE(line[26], ' ');
        }
        column_next = alone;
    }
    EXPECT_GT(entries, 20);
}

}  // namespace
