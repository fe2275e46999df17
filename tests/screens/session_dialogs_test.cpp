// The create-session and recent-sessions dialogs on real widgets, and the session time text.
#include "conversation_fixtures.h"

#include "screens/dialogs/create_session_dialog.h"
#include "screens/dialogs/recent_session_list_item.h"
#include "screens/dialogs/recent_sessions_dialog.h"
#include "screens/session_attention_marker.h"
#include "screens/session_labels.h"
#include "session/session_event_texts.h"
#include "widgets/elided_label.h"
#include "widgets/outlined_text_field.h"

#include "run_task.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace fixtures = conversationfixtures;
using testsupport::runTask;
using testsupport::runUntil;

namespace {

SessionSummary session(const QString &id, std::optional<QString> title, qint64 lastActive)
{
    SessionSummary summary = fixtures::idleSummary(id);
    summary.projectPath = QStringLiteral("/srv/") + id;
    summary.title = std::move(title);
    summary.lastActiveAtUnix = lastActive;
    return summary;
}

// Has the shape of the dialog's attention callback and answers every id with a value-initialised
// state, for tests that do not look at the markers.
SessionAttention noAttention(const QString &)
{
    return {};
}

// The window outlives the dialogs that tests create as locals with it as parent. Such a dialog is
// destroyed first and leaves the parent's child list, so it is not deleted twice.
class SessionDialogsTest : public testing::Test {
protected:
    SessionDialogsTest()
    {
        window.resize(1280, 720);
        window.show();
    }

    QWidget window;
};

// ---- Create dialog ----

TEST_F(SessionDialogsTest, CreateStartsWithTheRememberedFolderAndReturnsItTrimmed)
{
    CreateSessionDialog dialog(QStringLiteral("  /srv/app  "), &window);
    dialog.open();
    QLineEdit *field = dialog.projectPathField();
    // The field keeps the spaces it was given; only the folder returned by chosenFolder() is
    // trimmed.
    EXPECT_EQ(field->text(), u"  /srv/app  ");
    EXPECT_EQ(field->cursorPosition(), field->text().size()) << "the caret at the end";
    EXPECT_FALSE(field->hasSelectedText());
    // Focus arrives once the dialog's window has been activated, which takes a turn of the event
    // loop, so this polls instead of reading it straight after open().
    EXPECT_TRUE(runUntil([&] { return field->hasFocus(); })) << "the field has the keyboard";
    EXPECT_EQ(dialog.projectPathOutline()->labelText(), u"项目目录");
    EXPECT_EQ(dialog.windowTitle(), u"创建");
    EXPECT_EQ(dialog.cancelButton()->text(), u"取消");

    dialog.createButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.chosenFolder(), u"/srv/app");
}

TEST_F(SessionDialogsTest, ABlankFolderIsRefusedUntilTheTextChanges)
{
    // No remembered folder gives an empty field, unlike a remembered one, which is shown as it
    // stands.
    CreateSessionDialog dialog(std::nullopt, &window);
    dialog.open();
    QLineEdit *field = dialog.projectPathField();
    EXPECT_EQ(field->text(), QString());
    QTest::keyClicks(field, QStringLiteral("   "));
    // Enter in the field submits like the button.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.projectPathOutline()->errorText(), u"请输入项目目录");
    EXPECT_FALSE(dialog.chosenFolder());

    // The new character follows the three spaces, so the field now holds "   x". That clears the
    // error, and the accepted folder is trimmed to "x".
    QTest::keyClicks(field, QStringLiteral("x"));
    EXPECT_EQ(dialog.projectPathOutline()->errorText(), std::nullopt);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.chosenFolder(), u"x");
}

TEST_F(SessionDialogsTest, CancelAndEscapeReturnNothing)
{
    for (const bool escape : {false, true}) {
        // The task runs up to its first suspension during this call, so the dialog already exists
        // when ask() returns and can be found among the window's children.
        QCoro::Task<std::optional<QString>> asking = CreateSessionDialog::ask(&window, QStringLiteral("/srv/app"));
        // A QPointer turns null when its object is deleted, which is what the wait at the end of
        // the pass looks for. That wait also keeps the second pass from finding the first pass's
        // dialog here.
        QPointer<CreateSessionDialog> dialog = window.findChild<CreateSessionDialog *>();
        ASSERT_TRUE(dialog);
        if (escape)
            QTest::keyClick(dialog->projectPathField(), Qt::Key_Escape);
        else
            dialog->cancelButton()->click();
        // The dialog was answered above, before the task is awaited, so the result has to survive
        // until runTask() collects it.
        EXPECT_EQ(runTask(std::move(asking)), std::nullopt) << (escape ? "Esc" : "取消");
        EXPECT_TRUE(runUntil([&] { return !dialog; })) << "the dialog is deleted after it answered";
    }
}

TEST_F(SessionDialogsTest, BrowseOpensTheFolderPickerAtTheFieldsFolderAndFillsTheField)
{
    QTemporaryDir root;
    // The picker is in directory mode, so the folder to choose has to exist on disk.
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("chosen")));
    CreateSessionDialog dialog(root.path(), &window);
    dialog.open();
    EXPECT_EQ(dialog.browseButton()->text(), u"浏览…");
    dialog.browseButton()->click();
    QFileDialog *picker = dialog.folderPicker();
    ASSERT_TRUE(picker);
    EXPECT_TRUE(picker->isVisible());
    EXPECT_EQ(picker->fileMode(), QFileDialog::Directory);
    // Canonical paths resolve symbolic links, so a temporary folder reached through a link still
    // compares equal to its real location.
    EXPECT_EQ(QDir(picker->directory()).canonicalPath(), QDir(root.path()).canonicalPath());

    const QString chosen = QDir(root.path()).filePath(QStringLiteral("chosen"));
    picker->selectFile(chosen);
    // What its "Choose" button does (accept() is not public on the picker).
    QMetaObject::invokeMethod(picker, "accept");
    // The field may show the path with the platform's own separators, so both sides are brought to
    // one form before comparing.
    EXPECT_EQ(QDir(QDir::fromNativeSeparators(dialog.projectPathField()->text())).canonicalPath(),
              QDir(chosen).canonicalPath());
    EXPECT_TRUE(runUntil([&] { return !dialog.folderPicker(); }));
    // The field stays editable after picking.
    QTest::keyClicks(dialog.projectPathField(), QStringLiteral("/sub"));
    // The typed text landed after the picked path, so filling the field leaves the caret at the
    // end and nothing selected that typing would replace.
    EXPECT_TRUE(dialog.projectPathField()->text().endsWith(u"chosen/sub"));
}

// ---- Recent sessions dialog ----

TEST_F(SessionDialogsTest, NoSessionsShowsOnlyTheHintAndTheCloseButton)
{
    RecentSessionsDialog dialog({}, std::nullopt, noAttention, &window);
    dialog.open();
    EXPECT_EQ(dialog.windowTitle(), u"最近会话");
    ASSERT_TRUE(dialog.emptyLabel());
    EXPECT_EQ(dialog.emptyLabel()->text(), u"暂无会话");
    EXPECT_TRUE(dialog.items().empty());
    // The search covers nested children too, so a count of one shows that no other push button
    // exists anywhere in the dialog.
    const auto buttons = dialog.findChildren<QPushButton *>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons.front()->text(), u"关闭");
    buttons.front()->click();
    // Closing counts as a rejection, so a caller cannot mistake it for a choice.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.chosenSessionId(), std::nullopt);
}

TEST_F(SessionDialogsTest, RowsShowTitleFolderTimeAttentionAndStateAndMarkTheActiveSession)
{
    // The two sessions cover both title paths: "a" has a title padded with spaces that must be
    // trimmed, "b" has one made only of spaces.
    SessionSummary running = session(QStringLiteral("a"), QStringLiteral("  修复登录  "), 1700000039);
    running.currentExecutionStatus = QStringLiteral("running");
    const SessionSummary untitled = session(QStringLiteral("b"), QStringLiteral("   "), 0);
    const auto attentionOf = [](const QString &id) {
        return id == u"a" ? SessionAttention{SessionAttentionState::running, false}
                          : SessionAttention{SessionAttentionState::failed, true};
    };
    RecentSessionsDialog dialog({running, untitled}, QStringLiteral("b"), attentionOf, &window);
    dialog.open();
    ASSERT_EQ(dialog.items().size(), 2u);

    const RecentSessionListItem *titled = dialog.items()[0];
    EXPECT_EQ(titled->titleLabel()->text(), u"修复登录");
    EXPECT_EQ(titled->subtitleLabel()->text(), u"/srv/a");
    // The expected text goes through formatSessionTime() with its default zone, so the check holds
    // whatever time zone the machine uses. The exact format is tested separately below with fixed
    // zones.
    EXPECT_EQ(titled->timeLabel()->text(), QStringLiteral("最后交互：") + formatSessionTime(1700000039));
    EXPECT_EQ(titled->executionLabel()->text(), sessionExecutionLabel(running));
    EXPECT_EQ(titled->attentionMarker()->accessibleName(), sessionAttentionLabel(SessionAttentionState::running));
    EXPECT_FALSE(titled->isActiveSession());

    // A title of only spaces is no title: the folder stands in for it.
    const RecentSessionListItem *bare = dialog.items()[1];
    EXPECT_EQ(bare->titleLabel()->text(), u"/srv/b");
    EXPECT_EQ(bare->subtitleLabel()->text(), u"无初始输入");
    // The row's own description carries the marker's word, for readers that announce only the row.
    EXPECT_EQ(bare->attentionMarker()->tone(), StatusDot::Tone::error);
    EXPECT_TRUE(bare->accessibleDescription().contains(sessionAttentionLabel(SessionAttentionState::failed)));
    EXPECT_TRUE(bare->isActiveSession());
    EXPECT_TRUE(runUntil([&] { return bare->hasFocus(); })) << "the keyboard starts on the active session";
}

TEST_F(SessionDialogsTest, ARowIsChosenByClickOrByArrowsAndEnter)
{
    // The times fall from 3 to 1, so the list is handed over newest first and row 0 is the newest
    // session.
    const SessionSummaryList sessions{session(QStringLiteral("a"), std::nullopt, 3),
                                      session(QStringLiteral("b"), std::nullopt, 2),
                                      session(QStringLiteral("c"), std::nullopt, 1)};
    {
        RecentSessionsDialog dialog(sessions, QStringLiteral("a"), noAttention, &window);
        dialog.open();
        // Choosing the session already active returns it all the same.
        QTest::mouseClick(dialog.items()[0], Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.chosenSessionId(), u"a");
    }
    {
        RecentSessionsDialog dialog(sessions, std::nullopt, noAttention, &window);
        dialog.open();
        ASSERT_TRUE(runUntil([&] { return dialog.items()[0]->hasFocus(); })) << "without an active one, the newest";
        QWidget *focused = dialog.items()[0];
        // From row 0 the focus goes to 1, then 2, stays on 2 at the third Down, and returns to 1
        // on Up. The focused widget is read again after each key because the next key must go to
        // the row that now has the focus.
        for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Up}) {
            QTest::keyClick(focused, key);
            focused = QApplication::focusWidget();
        }
        EXPECT_EQ(focused, dialog.items()[1]) << "down twice (the last row stops it), then up";
        QTest::keyClick(focused, Qt::Key_Return);
        EXPECT_EQ(dialog.chosenSessionId(), u"b");
    }
    {
        RecentSessionsDialog dialog(sessions, std::nullopt, noAttention, &window);
        dialog.open();
        // The key is sent to a row, not to the dialog, so this also shows that a focused row does
        // not swallow Escape.
        QTest::keyClick(dialog.items()[0], Qt::Key_Escape);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(dialog.chosenSessionId(), std::nullopt);
    }
}

// ---- Session time ----

TEST(FormatSessionTime, WritesTheLocalMinuteWithZeroPadding)
{
    // A fixed offset of eight hours keeps the expected texts independent of the machine's zone
    // settings.
    const QTimeZone beijing(8 * 3600);
    // The row with -1 is one second before the epoch: 23:59:59 UTC on 31 December 1969 is 07:59:59
    // at +8, written as 07:59. Negative times therefore have to round down to the minute as well,
    // not towards zero.
    const struct {
        qint64 seconds;
        QTimeZone zone;
        const char16_t *expected;
    } cases[] = {
        {1700000039, beijing, u"2023-11-15 06:13"}, // 06:13:59: the seconds are dropped, not rounded
        {1709251260, beijing, u"2024-03-01 08:01"}, {0, beijing, u"1970-01-01 08:00"},
        {-1, beijing, u"1970-01-01 07:59"},         {1700000039, QTimeZone::utc(), u"2023-11-14 22:13"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatSessionTime(c.seconds, c.zone), QString::fromUtf16(c.expected)) << c.seconds;
}

} // namespace
