#include "screens/conversation/prompt_editor.h"

#include "api/session_summary.h"
#include "conversation_test_support.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

struct InsertCase {
    const char *name;
    TextSelection selection;
    QString result;
    qsizetype caret;
};

class InsertTextTest : public testing::TestWithParam<InsertCase> { };

TEST_P(InsertTextTest, ReplacesTheSelectionOrAppends)
{
    EditableText text(QStringLiteral("héllo"));
    text.setSelection(GetParam().selection);
    insertTextAtPromptSelection(text, QStringLiteral("<>"));
    EXPECT_EQ(text.text(), GetParam().result);
    EXPECT_EQ(text.selection(), TextSelection::collapsed(GetParam().caret));
}

INSTANTIATE_TEST_SUITE_P(
    Selections, InsertTextTest,
    testing::Values(InsertCase{"NoSelectionAppends", TextSelection(), QStringLiteral("héllo<>"), 7},
                    InsertCase{"OnlyOneEndNegative", TextSelection{2, -1}, QStringLiteral("héllo<>"), 7},
                    InsertCase{"Caret", TextSelection::collapsed(1), QStringLiteral("h<>éllo"), 3},
                    InsertCase{"Backwards", TextSelection{4, 1}, QStringLiteral("h<>o"), 3},
                    InsertCase{"PastTheEndIsLimited", TextSelection{3, 99}, QStringLiteral("hél<>"), 5}),
    [](const testing::TestParamInfo<InsertCase> &info) { return std::string(info.param.name); });

TEST(PromptInputLabel, TellsWhereTheTextGoes)
{
    SessionSummary session;
    session.currentExecutionStatus = QStringLiteral("stopping");
    EXPECT_EQ(promptInputLabel(session), QStringLiteral("更正输入"));
    session.currentExecutionStatus = QStringLiteral("completed");
    session.canStartExecution = true;
    EXPECT_EQ(promptInputLabel(session), QStringLiteral("输入"));
    session.canStartExecution = false;
    EXPECT_EQ(promptInputLabel(session), QStringLiteral("只读历史"));
}

TEST(PromptEditor, KeepsItsTextStateInStepBothWays)
{
    EditableText first(QStringLiteral("draft"));
    EditableText second;
    PromptEditor editor;
    editor.bind(&first);
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("draft"));

    conversationtest::type(&editor, QStringLiteral(" 一"));
    EXPECT_EQ(first.text(), QStringLiteral("draft 一"));
    EXPECT_EQ(first.selection(), TextSelection::collapsed(7));
    // A no-break space stays what it is.
    conversationtest::type(&editor, QString(QChar::Nbsp));
    EXPECT_EQ(first.text(), QStringLiteral("draft 一") + QChar::Nbsp);

    // The controller empties the input after sending; the editor follows, and the change can be undone.
    first.clear();
    EXPECT_EQ(editor.toPlainText(), QString());
    editor.undo();
    EXPECT_EQ(first.text(), QStringLiteral("draft 一") + QChar::Nbsp);

    editor.bind(&second);
    QTest::keyClicks(&editor, QStringLiteral("x"));
    EXPECT_EQ(second.text(), QStringLiteral("x"));
    EXPECT_EQ(first.text(), QStringLiteral("draft 一") + QChar::Nbsp);
}

} // namespace
