// The install-log splitter the install tests read logs with: a log cut short keeps its last line.

#include "tests/support/LogLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(SplitLogLinesTest, CutsAtEveryCrLfAndKeepsAnUnterminatedLastLine)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"empty log", "", {}},
        {"whole lines", "one\r\ntwo\r\n", {"one", "two"}},
        {"last line cut short", "one\r\ntw", {"one", "tw"}},
        {"empty line kept", "one\r\n\r\ntwo\r\n", {"one", "", "two"}},
        {"lone LF stays in its line", "one\ntwo\r\nthree\n", {"one\ntwo", "three\n"}},
        {"lone CR stays in its line", "one\rtwo\r\n", {"one\rtwo"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TestSupport::SplitLogLines(c.text), c.lines) << c.name;
    }
}

}  // namespace
