/*
 * Checks how a Windows command line is split into UTF-8 arguments without the program name, and
 * that null or empty wide text converts to an empty string.
 */
#include "wide_command_line.h"

#include <gtest/gtest.h>

namespace {

TEST(WideCommandLineTest, ArgumentsAfterTheProgramNameAsUtf8)
{
    struct Case {
        const char *name;
        const wchar_t *commandLine;
        std::vector<std::string> expected;
    };
    // U+1F600 is a surrogate pair in wchar_t and has to come out as one four-byte sequence, F0 9F
    // 98 80. In the last row the lone D800 has no UTF-8 form; its argument becomes empty but keeps
    // its place, so "after" is still second.
    const Case cases[] = {
        {"empty command line", L"", {}},
        {"program name only", L"Maltrove.exe", {}},
        {"two arguments in order, quoted program path",
         L"\"C:\\Program Files\\Maltrove\\Maltrove.exe\" --b a",
         {"--b", "a"}},
        {"quotes group and escape",
         L"Maltrove.exe \"two words\" \"say \\\"hi\\\"\" \"\"",
         {"two words", "say \"hi\"", ""}},
        {"backslashes not before a quote stay", L"Maltrove.exe C:\\data\\ x", {"C:\\data\\", "x"}},
        {"non-ASCII", L"Maltrove.exe \u4f1a\u8bdd \U0001F600", {"\xE4\xBC\x9A\xE8\xAF\x9D", "\xF0\x9F\x98\x80"}},
        {"an unpaired surrogate empties only its argument", L"Maltrove.exe x\xD800y after", {"", "after"}},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(entryArgumentsOf(testCase.commandLine), testCase.expected);
    }
}

TEST(WideCommandLineTest, NoTextIsEmpty)
{
    EXPECT_EQ(wideToUtf8(nullptr), "");
    EXPECT_EQ(wideToUtf8(L""), "");
}

} // namespace
