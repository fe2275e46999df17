#include "entry_arguments.h"

#include <gtest/gtest.h>

namespace {

TEST(EntryArgumentsTest, ArgumentsAfterTheProgramNameAsUtf8)
{
    const QString loneSurrogate(QChar(0xD800));
    struct Case {
        const char *name;
        QStringList arguments;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"nothing at all", {}, {}},
        {"program name only", {QStringLiteral("maltrove")}, {}},
        {"two arguments in order",
         {QStringLiteral("maltrove"), QStringLiteral("--b"), QStringLiteral("a")},
         {"--b", "a"}},
        {"non-ASCII and empty",
         {QStringLiteral("maltrove"), QStringLiteral("会话 😀"), QString()},
         {"\xE4\xBC\x9A\xE8\xAF\x9D \xF0\x9F\x98\x80", ""}},
        {"invalid UTF-16 becomes empty",
         {QStringLiteral("maltrove"), QStringLiteral("x") + loneSurrogate, QStringLiteral("after")},
         {"", "after"}},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(collectEntryArguments(testCase.arguments), testCase.expected);
    }
}

} // namespace
