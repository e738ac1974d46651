// Text across the Windows API: a path in UTF-8 reaches the wide calls as
// the same characters and comes back byte for byte, and the system's error
// messages are one line without their full stop.
#include "client/windows_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kvclient::platform {
namespace {

TEST(WindowsText, Utf8PathsSurviveTheWideCalls) {
    struct Case {
        std::string utf8;
        std::wstring wide;
    };
    const Case cases[] = {
        {"", L""},
        {"C:\\kv\\vexon_Keyence_KV1000.dll", L"C:\\kv\\vexon_Keyence_KV1000.dll"},
        // Two-, three- and four-byte sequences: a code page other than
        // UTF-8, or a terminator counted wrong, changes or cuts these.
        {"C:\\Users\\J\xc3\xb6rg\\\xe6\x97\xa5\xe6\x9c\xac", L"C:\\Users\\J\u00f6rg\\\u65e5\u672c"},
        {"\xf0\x9f\x94\xa7.dll", L"\U0001F527.dll"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(widen(c.utf8), c.wide) << c.utf8;
        EXPECT_EQ(narrow(c.wide), c.utf8) << c.utf8;
    }
}

TEST(WindowsText, SystemReasonsAreOneLineWithoutTheirFullStop) {
    const std::string reason = system_reason(ERROR_FILE_NOT_FOUND);
    ASSERT_FALSE(reason.empty());
    EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << reason;
    EXPECT_NE(reason.back(), '.') << reason;
    EXPECT_NE(reason.back(), ' ') << reason;
    // A code the system has no message for is named by its number.
    EXPECT_EQ(system_reason(0x2000FFFFu), "error 536936447");
}

}  // namespace
}  // namespace kvclient::platform
