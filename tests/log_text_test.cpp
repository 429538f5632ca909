/*
 * Checks escaped_for_log against a table of inputs and the exact text each must log. Plain and
 * non-ASCII text pass through unchanged, while line breaks, tabs, NUL and other control bytes
 * become backslash escapes and a literal backslash is doubled, so one path cannot pose as a second
 * log record.
 */
#include "platform/log_text.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct EscapeCase {
    std::string text;
    std::string logged;
    friend void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.logged; }
};

class LogText : public testing::TestWithParam<EscapeCase> {};

TEST_P(LogText, EscapesWhatCouldForgeARecordOrDriveTheTerminal) {
    EXPECT_EQ(escaped_for_log(GetParam().text), GetParam().logged);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LogText,
    testing::Values(EscapeCase{"/some/client/route", "/some/client/route"},
                    EscapeCase{"/x\r\n127.0.0.1 - forged", "/x\\r\\n127.0.0.1 - forged"},
                    EscapeCase{"/\x1b[2J\x1b]0;title\a", "/\\x1b[2J\\x1b]0;title\\x07"},
                    EscapeCase{std::string("/a\0b\tc\x7f", 7), "/a\\x00b\\tc\\x7f"},
                    EscapeCase{"/\xc2\x9b[31m", "/\\xc2\\x9b[31m"},
                    EscapeCase{"/a\\x0a", "/a\\\\x0a"},
                    EscapeCase{"/über/€/\u00a0", "/über/€/\u00a0"},
                    EscapeCase{"/end\xc2", "/end\xc2"}));

}  // namespace
