/*
 * Runs one table of title and model combinations through three session label functions, with the
 * same project folder throughout. What varies is whether the title or the folder names the
 * session, and whether a model is appended after the folder.
 */
#include "screens/session_labels.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct LabelCase {
    // Becomes the suffix of the generated test's name, so it must be unique in the table and
    // consist of letters, digits or underscores.
    const char *name;
    std::optional<QString> title;
    std::optional<QString> model;
    QString displayTitle;
    // False for a title of only whitespace too, so it does not simply mirror whether the optional
    // holds a value.
    bool hasTitle;
    QString projectAndModel;
};

class SessionLabelsTest : public testing::TestWithParam<LabelCase> { };

TEST_P(SessionLabelsTest, NameTheSession)
{
    const LabelCase &c = GetParam();
    SessionSummary session;
    session.projectPath = QStringLiteral("/home/dev/web");
    session.title = c.title;
    session.model = c.model;
    EXPECT_EQ(sessionDisplayTitle(session), c.displayTitle);
    EXPECT_EQ(hasSessionTitle(session), c.hasTitle);
    EXPECT_EQ(sessionProjectAndModelLabel(session), c.projectAndModel);
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, SessionLabelsTest,
    testing::Values(LabelCase{"TitleTrimmed", QStringLiteral("  修复登录页  "), std::nullopt,
                              QStringLiteral("修复登录页"), true, QStringLiteral("/home/dev/web")},
                    LabelCase{"BlankTitleFallsBackToFolder", QStringLiteral(" \t "), QStringLiteral("  gpt-5.5 "),
                              QStringLiteral("/home/dev/web"), false, QStringLiteral("/home/dev/web    gpt-5.5")},
                    LabelCase{"NoTitleBlankModel", std::nullopt, QStringLiteral("   "), QStringLiteral("/home/dev/web"),
                              false, QStringLiteral("/home/dev/web")},
                    LabelCase{"EmptyTitleEmptyModel", QString(), QString(), QStringLiteral("/home/dev/web"), false,
                              QStringLiteral("/home/dev/web")}),
    [](const testing::TestParamInfo<LabelCase> &info) { return std::string(info.param.name); });

} // namespace
