/*
 * Drives a real conversation panel with simulated keys, clicks, wheel turns and fresh inputs, and
 * checks what it shows and which callbacks it makes. The fixture's inputs() builds a snapshot from
 * the fixture's members, show() hands it to the panel and waits for the list to settle, and the
 * callbacks write back into counters that the tests read. A test therefore changes compact or
 * images first and then builds inputs again, while the prompt is shared by pointer and needs no
 * new inputs. Pasting runs through a coroutine that a test can hold half way, to look at the panel
 * while the answer is still outstanding.
 */
#include "screens/conversation/session_conversation_panel.h"

#include "conversation_fixtures.h"
#include "conversation_test_support.h"
#include "core/editable_text.h"
#include "screens/conversation/conversation_live_activity_status.h"
#include "screens/conversation/event_list_view.h"
#include "screens/conversation/pending_chat_image_strip.h"
#include "screens/conversation/prompt_editor.h"
#include "screens/conversation/status_pill.h"
#include "widgets/elided_label.h"
#include "widgets/outlined_text_field.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

namespace fixtures = conversationfixtures;
using conversationtest::settle;
using conversationtest::topEntry;
using conversationtest::wheel;

namespace {

// Stands in for the controller's paste: remembers the call, and "adds" an image when told the clipboard
// holds one. A held paste answers only once released, as while the host converts a large image.
struct PasteProbe {
    // Rises before the answer is given, so a test that waits for it must still let events run
    // before it looks at the result of the paste.
    int calls = 0;
    int answered = 0;
    bool clipboardHoldsImage = false;
    // Must be set whenever clipboardHoldsImage is true, since calling an empty std::function
    // throws.
    std::function<void()> addImage;
    bool held = false;
    QTimer gate; // a latch the test opens, not a clock

    // The zero timeout fires on a later pass of the event loop, not inside this call. The held
    // paste must already be waiting by then, because a signal emitted with nobody waiting is lost.
    void release()
    {
        gate.setSingleShot(true);
        gate.start(0);
    }
};

// Keeps only the pointer to the probe, so it can outlive the panel that started it but not the
// probe. The result tells the panel whether an image was taken; on false the panel goes on to
// paste the clipboard's text.
QCoro::Task<bool> answerPaste(PasteProbe *probe)
{
    // Counted before the wait, so a test can tell that the paste has begun while it is still held.
    ++probe->calls;
    if (probe->held)
        co_await qCoro(&probe->gate, &QTimer::timeout);
    // Nothing suspends between this and addImage, so a test that sees the count rise from its
    // event loop also finds the image already added.
    ++probe->answered;
    if (!probe->clipboardHoldsImage)
        co_return false;
    probe->addImage();
    co_return true;
}

class ConversationPanelTest : public testing::Test {
protected:
    // Reads compact, images and now at the moment of the call, so set them beforehand. The
    // callbacks capture the fixture, and onSend and onStop only count: nothing here clears the
    // prompt or changes the session, which lets a test see what the panel does by itself.
    SessionConversationInputs inputs(SessionSummary summary, SessionEventListPtr events = emptySessionEventList(),
                                     bool busy = false)
    {
        return SessionConversationInputs{
            .summary = std::move(summary),
            .runningSince = now.addSecs(-65),
            .now = now,
            .events = std::move(events),
            .busy = busy,
            .promptController = &prompt,
            .pendingImages = images,
            .compact = compact,
            .showHeader = !compact,
            .onSend = [this] { ++sends; },
            .onPasteImage = [this] { return answerPaste(&paste); },
            .onRemoveImage = [this](const QString &id) { removed << id; },
            .onStop = [this] { ++stops; },
        };
    }

    // Gives the panel its size and inputs before it becomes visible, then settles the list, so
    // that a test starts from a finished layout with the jump to the end already done.
    void show(SessionConversationInputs given)
    {
        panel.resize(560, 480);
        panel.setInputs(std::move(given));
        panel.show();
        settle(*panel.eventList());
    }

    // Sends a single press or release with a chosen auto-repeat flag. QTest::keyClick sends a
    // press and its release together, so it cannot imitate a key that is held down.
    void pressKey(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, bool autoRepeat)
    {
        QKeyEvent event(type, key, modifiers, QString(), autoRepeat);
        QApplication::sendEvent(panel.promptEditor(), &event);
    }

    // Taken once per test, so elapsed times depend only on offsets from it and not on the running
    // clock.
    const QDateTime now = QDateTime::currentDateTime();
    EditableText prompt;
    PendingChatImageListPtr images = emptyPendingChatImageList();
    bool compact = false;
    int sends = 0;
    int stops = 0;
    QStringList removed;
    PasteProbe paste;
    // Declared last so that it is destroyed first, while the prompt, the paste probe and the
    // counters that its inputs point to still exist.
    SessionConversationPanel panel;
};

// The fields up to busy describe the session given to the panel, and those from label on are what
// the panel must show. The stop fields are checked only when activityShown is true.
struct StateCase {
    const char *name;
    QString executionStatus;
    bool canStartExecution;
    bool busy;
    QString label;
    bool inputEnabled;
    bool activityShown;
    bool stopEnabled;
    QString stopToolTip;
};

class PanelStateTest : public ConversationPanelTest, public testing::WithParamInterface<StateCase> { };

// Checks each state twice over: by the enabled flags, and by really clicking stop and pressing
// Enter, so that a control that looks disabled but still acts is caught.
TEST_P(PanelStateTest, EnablesWhatTheSessionAllows)
{
    const StateCase &c = GetParam();
    show(inputs(fixtures::summary(QStringLiteral("s1"), c.executionStatus, c.canStartExecution),
                emptySessionEventList(), c.busy));
    EXPECT_EQ(panel.promptField()->labelText(), c.label);
    EXPECT_EQ(panel.promptEditor()->isEnabled(), c.inputEnabled);
    EXPECT_EQ(panel.sendButton()->isEnabled(), c.inputEnabled);
    EXPECT_EQ(panel.sendButton()->toolTip(), QStringLiteral("发送"));
    EXPECT_EQ(panel.activityStatus()->isVisible(), c.activityShown);
    // A running session without events shows only the activity line.
    EXPECT_EQ(panel.emptyLabel()->isVisible(), !c.activityShown);
    if (c.activityShown) {
        EXPECT_EQ(panel.activityStatus()->stopButton()->isEnabled(), c.stopEnabled);
        EXPECT_EQ(panel.activityStatus()->stopButton()->toolTip(), c.stopToolTip);
        EXPECT_EQ(panel.activityStatus()->stopButton()->accessibleName(), c.stopToolTip);
        // The fixture's 65 seconds come out as one minute and five seconds.
        EXPECT_EQ(panel.activityStatus()->text(), QStringLiteral("Codex 正在处理 · 1:05"));
        QTest::mouseClick(panel.activityStatus()->stopButton(), Qt::LeftButton);
        // A disabled button ignores the click, so the count stays at 0 in the two stopping cases.
        EXPECT_EQ(stops, c.stopEnabled ? 1 : 0);
    }
    // Enter never sends when sending is not allowed.
    panel.promptEditor()->setFocus();
    QTest::keyClick(panel.promptEditor(), Qt::Key_Return);
    EXPECT_EQ(sends, c.inputEnabled ? 1 : 0);
}

// Busy turns off both input and stop but keeps the activity line, whereas a session that is
// stopping turns off only stop and still takes a correction. The names become part of the test
// names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    States, PanelStateTest,
    testing::Values(StateCase{"ReadOnly", "completed", false, false, "只读历史", false, false, false, ""},
                    StateCase{"Idle", "completed", true, false, "输入", true, false, false, ""},
                    StateCase{"Running", "running", false, false, "更正输入", true, true, true, "停止当前任务"},
                    StateCase{"RunningWhileBusy", "running", false, true, "更正输入", false, true, false, "正在停止"},
                    StateCase{"Stopping", "stopping", false, false, "更正输入", true, true, false, "正在停止"}),
    [](const testing::TestParamInfo<StateCase> &info) { return std::string(info.param.name); });

TEST_F(ConversationPanelTest, EnterSendsOncePerPressAndShiftEnterBreaksTheLine)
{
    show(inputs(fixtures::idleSummary()));
    panel.promptEditor()->setFocus();
    // The helper sends the Chinese characters one by one, as QTest's own key clicks take ASCII
    // only.
    conversationtest::type(panel.promptEditor(), QStringLiteral("第一行"));
    QTest::keyClick(panel.promptEditor(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(panel.promptEditor(), QStringLiteral("second"));
    EXPECT_EQ(prompt.text(), QStringLiteral("第一行\nsecond"));
    EXPECT_EQ(sends, 0);

    // A held key: one press, repeats, one release.
    pressKey(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, false);
    // The repeats must not send again: one press and two repeats count as one message.
    pressKey(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, true);
    pressKey(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, true);
    pressKey(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, false);
    EXPECT_EQ(sends, 1);
    // The keypad's Enter has a key code of its own, so it is tested apart from Return. It is a new
    // press and brings the count to 2.
    QTest::keyClick(panel.promptEditor(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(sends, 2);
    // Neither inserted a line break.
    EXPECT_EQ(prompt.text(), QStringLiteral("第一行\nsecond"));
}

// The clipboard also holds text here, so a panel that pasted the text in addition to the image
// would turn "abc" into something longer.
TEST_F(ConversationPanelTest, PasteWithAnImageAddsItAndInsertsNoText)
{
    paste.clipboardHoldsImage = true;
    // Plays the part of the image's owner: it replaces the shared list and hands the panel new
    // inputs, from inside the paste that the panel is still waiting for.
    paste.addImage = [this] {
        images = std::make_shared<const PendingChatImageList>(PendingChatImageList{
            {QStringLiteral("clipboard-0"), fixtures::pngImage(40, 30, 0xFF3366CC), QStringLiteral("image/png")}});
        panel.setInputs(inputs(fixtures::idleSummary()));
    };
    prompt.setText(QStringLiteral("abc"));
    QGuiApplication::clipboard()->setText(QStringLiteral("文本"));
    show(inputs(fixtures::idleSummary()));
    panel.promptEditor()->setFocus();
    QTest::keyClick(panel.promptEditor(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(testsupport::runUntil([&] { return paste.calls == 1; }));
    // The call count rises before the panel has its answer, so this lets a wrong text insertion
    // happen before the prompt is checked.
    QApplication::processEvents();
    EXPECT_EQ(prompt.text(), QStringLiteral("abc"));
    ASSERT_EQ(panel.imageStrip()->thumbnails().size(), 1u);
    EXPECT_TRUE(panel.imageStrip()->isVisible());

    QTest::mouseClick(panel.imageStrip()->thumbnails().front()->removeButton(), Qt::LeftButton);
    // The panel reports the id of the image to remove; the fixture only records it and leaves its
    // own list as it was.
    EXPECT_EQ(removed, QStringList{QStringLiteral("clipboard-0")});
}

// Holds the paste open, checks the hint and the input in the meantime, then releases it. The
// second round has no image to add, and the strip must disappear again along with its hint.
TEST_F(ConversationPanelTest, WhileTheClipboardImageIsReadAHintShowsAndTypingAndSendingGoOn)
{
    PendingChatImageStrip &strip = *panel.imageStrip();
    for (const bool holdsImage : {true, false}) {
        SCOPED_TRACE(holdsImage);
        paste.held = true;
        paste.clipboardHoldsImage = holdsImage;
        paste.addImage = [this] {
            images = std::make_shared<const PendingChatImageList>(PendingChatImageList{
                {QStringLiteral("clipboard-0"), fixtures::pngImage(40, 30, 0xFF3366CC), QStringLiteral("image/png")}});
            panel.setInputs(inputs(fixtures::idleSummary()));
        };
        // The panel and the fixture serve both rounds, so the image, text and send count of the
        // first round are reset here. The paste counters are not, which is why the waits below
        // look at the strip instead.
        images = emptyPendingChatImageList();
        prompt.setText(QString());
        sends = 0;
        show(inputs(fixtures::idleSummary()));
        panel.promptEditor()->setFocus();
        QTest::keyClick(panel.promptEditor(), Qt::Key_V, Qt::ControlModifier);

        ASSERT_TRUE(testsupport::runUntil([&] { return strip.isVisible() && strip.convertingLabel()->isVisible(); }));
        EXPECT_EQ(strip.convertingLabel()->text(), QStringLiteral("正在转换图片…"));
        QAccessibleInterface *readOut = QAccessible::queryAccessibleInterface(strip.convertingLabel());
        ASSERT_NE(readOut, nullptr);
        // The accessible name is what a screen reader gets, so the hint must be there as well as
        // on screen.
        EXPECT_EQ(readOut->text(QAccessible::Name), QStringLiteral("正在转换图片…"));
        QTest::keyClicks(panel.promptEditor(), QStringLiteral("go on"));
        QTest::keyClick(panel.promptEditor(), Qt::Key_Return);
        // Return neither added a line break nor emptied the prompt, as onSend here only counts.
        EXPECT_EQ(prompt.text(), QStringLiteral("go on"));
        EXPECT_EQ(sends, 1);

        paste.release();
        ASSERT_TRUE(testsupport::runUntil([&] { return !strip.isConverting(); }));
        EXPECT_EQ(strip.thumbnails().size(), holdsImage ? 1u : 0u);
        EXPECT_EQ(strip.isVisible(), holdsImage);
    }
}

TEST_F(ConversationPanelTest, APanelClosedWhileTheClipboardImageIsReadIsLeftBehindSafely)
{
    paste.held = true;
    paste.clipboardHoldsImage = true;
    int added = 0;
    paste.addImage = [&] { ++added; };
    // A panel of its own, so that it can be destroyed in the middle of the paste while the fixture
    // and its probe live on.
    auto closing = std::make_unique<SessionConversationPanel>();
    closing->setInputs(inputs(fixtures::idleSummary()));
    closing->show();
    closing->promptEditor()->setFocus();
    QTest::keyClick(closing->promptEditor(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(testsupport::runUntil([&] { return paste.calls == 1; }));

    // The paste is still waiting at the gate here. It is answered only after the panel is gone.
    closing.reset();
    paste.release();
    ASSERT_TRUE(testsupport::runUntil([&] { return paste.answered == 1; }));
    // One more pass for whatever follows the answer on the panel's side, which must not touch the
    // destroyed panel.
    QApplication::processEvents();
    EXPECT_EQ(added, 1) << "the controller still takes the image";
}

TEST_F(ConversationPanelTest, ImageStripShowsThePendingImagesInOrder)
{
    images = fixtures::galleryImages();
    for (const bool tile : {false, true}) {
        SCOPED_TRACE(tile);
        compact = tile;
        show(inputs(fixtures::idleSummary()));
        const auto thumbnails = panel.imageStrip()->thumbnails();
        ASSERT_EQ(thumbnails.size(), 3u);
        // Pictures are decoded in the background, so whether one is broken is known only once no
        // thumbnail is decoding.
        ASSERT_TRUE(testsupport::runUntil([&] {
            return std::none_of(thumbnails.begin(), thumbnails.end(), [](auto *shown) { return shown->isDecoding(); });
        }));
        EXPECT_EQ(thumbnails[0]->imageId(), QStringLiteral("clipboard-0"));
        EXPECT_EQ(thumbnails[2]->imageId(), QStringLiteral("clipboard-2"));
        EXPECT_FALSE(thumbnails[0]->isBroken());
        EXPECT_TRUE(thumbnails[2]->isBroken()) << "bytes that are no picture";
        EXPECT_EQ(thumbnails[0]->size(), QSize(tile ? 48 : 64, tile ? 48 : 64));
        // Thumbnails stand 8 pixels apart: 64 + 8 = 72 from one left edge to the next in the roomy
        // layout, 48 + 8 = 56 in a tile.
        EXPECT_EQ(thumbnails[1]->x() - thumbnails[0]->x(), (tile ? 48 : 64) + 8);
        EXPECT_EQ(thumbnails[0]->removeButton()->toolTip(), QStringLiteral("移除图片"));
    }
    images = emptyPendingChatImageList();
    panel.setInputs(inputs(fixtures::idleSummary()));
    EXPECT_FALSE(panel.imageStrip()->isVisible());
}

// The selection runs from selectionStart, its anchor, to selectionEnd, where the caret is, so a
// start above the end means it was made backwards.
struct PasteTextCase {
    const char *name;
    QString clipboard;
    int selectionStart;
    int selectionEnd;
    QString result;
    std::optional<int> caret; // none: the selection stays as it was
};

class PasteTextTest : public ConversationPanelTest, public testing::WithParamInterface<PasteTextCase> { };

// The probe answers that there is no image, and the panel then pastes the text itself. Both the
// shared prompt and the editor are compared, since they must stay in step.
TEST_P(PasteTextTest, ReplacesTheSelectionAndPutsTheCaretAfterIt)
{
    const PasteTextCase &c = GetParam();
    prompt.setText(QStringLiteral("ab😀cd"));
    show(inputs(fixtures::idleSummary()));
    panel.promptEditor()->setFocus();
    QTextCursor cursor = panel.promptEditor()->textCursor();
    cursor.setPosition(c.selectionStart);
    cursor.setPosition(c.selectionEnd, QTextCursor::KeepAnchor);
    // textCursor() returns a copy, so the selection takes effect only when it is set back.
    panel.promptEditor()->setTextCursor(cursor);
    QGuiApplication::clipboard()->setText(c.clipboard);

    QTest::keyClick(panel.promptEditor(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(testsupport::runUntil([&] { return paste.calls == 1; }));
    QApplication::processEvents();
    EXPECT_EQ(prompt.text(), c.result);
    EXPECT_EQ(panel.promptEditor()->toPlainText(), c.result);
    if (c.caret) {
        EXPECT_EQ(panel.promptEditor()->textCursor().position(), *c.caret);
        EXPECT_FALSE(panel.promptEditor()->textCursor().hasSelection());
    } else {
        // The untouched selection from 1 to 4 is "b" and the emoji, 1 + 2 = 3 units.
        EXPECT_EQ(panel.promptEditor()->textCursor().selectedText().size(), 3);
    }
}

// In "ab😀cd" the emoji fills positions 2 and 3. Selecting 1 to 4 takes "b😀", and two pasted
// characters put the caret at 1 + 2 = 3. Selecting 5 back to 2 takes "😀c", and one character put
// in at 2 leaves the caret at 3.
INSTANTIATE_TEST_SUITE_P(
    Clipboard, PasteTextTest,
    testing::Values(
        // Positions count UTF-16 units: the emoji is two.
        PasteTextCase{"ReplacesASelection", QStringLiteral("粘贴"), 1, 4, QStringLiteral("a粘贴cd"), 3},
        PasteTextCase{"SelectionMadeBackwards", QStringLiteral("X"), 5, 2, QStringLiteral("abXd"), 3},
        PasteTextCase{"AtTheCaret", QStringLiteral("Y"), 2, 2, QStringLiteral("abY😀cd"), 3},
        PasteTextCase{"EmptyClipboardChangesNothing", QString(), 1, 4, QStringLiteral("ab😀cd"), std::nullopt}),
    [](const testing::TestParamInfo<PasteTextCase> &info) { return std::string(info.param.name); });

// Compares the top entry and its pixel position before and after each update, which shows even a
// small shift that the follow flag alone would hide.
TEST_F(ConversationPanelTest, FollowsNewEventsOnlyWithinSixtyFourPixelsOfTheEnd)
{
    SessionEventListPtr events = fixtures::realisticEvents(300);
    show(inputs(fixtures::runningSummary(), events));
    EventListView &list = *panel.eventList();
    ASSERT_EQ(list.distanceBelowView(), 0);

    // 200 pixels up is beyond the limit of 64, so the view lets go of the end.
    wheel(list, -200);
    EXPECT_FALSE(list.followTail());
    const auto before = topEntry(list);
    events = fixtures::appended(events, fixtures::nextLiveEvent(*events, false));
    panel.setInputs(inputs(fixtures::runningSummary(), events));
    settle(list);
    EXPECT_EQ(topEntry(list), before);

    // Back to within 64 pixels of the end: the next event is followed.
    wheel(list, list.distanceBelowView(10000) - 40);
    EXPECT_TRUE(list.followTail());
    events = fixtures::appended(events, fixtures::nextLiveEvent(*events, false));
    panel.setInputs(inputs(fixtures::runningSummary(), events));
    settle(list);
    EXPECT_EQ(list.distanceBelowView(), 0);

    // A clock tick moves nothing, even while following.
    wheel(list, -30);
    // The view is now 30 pixels above the end and so still within the limit. A panel that jumped
    // to the end on every update, and not just on new events, would move this entry.
    const auto ticked = topEntry(list);
    auto tick = inputs(fixtures::runningSummary(), events);
    // One second later than the fixture's now: 65 + 1 = 66 seconds, shown as 1:06.
    tick.now = now.addSecs(1);
    panel.setInputs(std::move(tick));
    settle(list);
    EXPECT_EQ(topEntry(list), ticked);
    EXPECT_EQ(panel.activityStatus()->text(), QStringLiteral("正在执行工具 · 1:06"));
}

// The reader has scrolled up in the first session, and that must not carry over: another session
// id starts at its end and follows again.
TEST_F(ConversationPanelTest, SwitchingTheSessionJumpsToItsEnd)
{
    compact = true;
    show(inputs(fixtures::runningSummary(QStringLiteral("s1")), fixtures::realisticEvents(300)));
    EventListView &list = *panel.eventList();
    wheel(list, -500);
    ASSERT_GT(list.distanceBelowView(), 64);

    panel.setInputs(
        inputs(fixtures::idleSummary(QStringLiteral("s2")), fixtures::realisticEvents(200, QStringLiteral("s2"))));
    settle(list);
    EXPECT_TRUE(list.followTail());
    EXPECT_EQ(list.distanceBelowView(), 0);
}

TEST_F(ConversationPanelTest, ActivityLinePulsesUnlessMotionIsDisabled)
{
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced);
        qputenv("MALTROVE_REDUCE_MOTION", reduced ? "1" : "0");
        // A new panel for each round, built after the variable is set, so the setting holds from
        // its start.
        SessionConversationPanel shown;
        shown.resize(400, 300);
        shown.setInputs(inputs(fixtures::runningSummary()));
        shown.show();
        QApplication::processEvents();
        ConversationLiveActivityStatus *activity = shown.activityStatus();
        EXPECT_EQ(activity->isPulsing(), !reduced);
        testsupport::runFor(std::chrono::milliseconds(400));
        if (reduced)
            EXPECT_EQ(activity->opacity(), 1.0);
        else
            EXPECT_LT(activity->opacity(), 0.99);
        // The lower bound holds in both rounds: the pulse dims the line but never below half.
        EXPECT_GE(activity->opacity(), 0.5);
    }
    // The environment belongs to the whole process, so the setting is taken away again for the
    // tests that follow.
    qunsetenv("MALTROVE_REDUCE_MOTION");
}

TEST_F(ConversationPanelTest, InputGrowsToItsLineLimitThenScrolls)
{
    for (const bool tile : {false, true}) {
        SCOPED_TRACE(tile);
        compact = tile;
        // Without this the second round would start with the seven lines of the first and its
        // one-line height would be wrong.
        prompt.clear();
        show(inputs(fixtures::idleSummary()));
        PromptEditor *editor = panel.promptEditor();
        EXPECT_EQ(editor->shownLines(), 1);
        const int oneLine = editor->height();
        // Seven lines exceed both limits, 3 in a tile and 5 otherwise, so the rest must be
        // reachable by scrolling.
        prompt.setText(QStringLiteral("1\n2\n3\n4\n5\n6\n7"));
        QApplication::processEvents();
        EXPECT_EQ(editor->shownLines(), tile ? 3 : 5);
        EXPECT_GT(editor->height(), oneLine);
        EXPECT_EQ(editor->maximumLines(), tile ? 3 : 5);
        EXPECT_GT(editor->verticalScrollBar()->maximum(), 0);
    }
}

TEST_F(ConversationPanelTest, ShowsTheSessionInTheHeader)
{
    show(inputs(fixtures::runningSummary()));
    EXPECT_TRUE(panel.header()->isVisible());
    EXPECT_EQ(panel.titleLabel()->text(), QStringLiteral("修复登录页面在窄屏下按钮重叠的问题"));
    EXPECT_EQ(panel.subtitleLabel()->text(), QStringLiteral("/home/dev/maltrove-web    gpt-5.5"));
    EXPECT_TRUE(panel.statusPill()->isVisible());
    EXPECT_EQ(panel.statusPill()->text(), QStringLiteral("运行中"));
    EXPECT_FALSE(panel.statusPill()->isPositive());
    EXPECT_LE(panel.titleLabel()->width(), panel.header()->width() * 7 / 10);

    // Idle sessions that can take input show no status.
    panel.setInputs(inputs(fixtures::idleSummary()));
    EXPECT_FALSE(panel.statusPill()->isVisible());

    // Takes effect with the next inputs, where showHeader is the opposite of compact.
    compact = true;
    panel.setInputs(inputs(fixtures::idleSummary()));
    EXPECT_FALSE(panel.header()->isVisible());
}

} // namespace

// Walks through loading, failure and arrival of the older events with one panel, then checks that
// the entry being read has not moved.
TEST_F(ConversationPanelTest, OlderEventsLoadingShowsItsProgressAndPuttingThemInFrontKeepsTheReadingInPlace)
{
    const SessionEventListPtr whole = fixtures::realisticEvents(300);
    // Entries 200 to 299 of the 300, as if only the newest hundred had been read so far.
    auto newest = std::make_shared<SessionEventList>();
    for (std::size_t index = 200; index < whole->size(); ++index)
        newest->push_back((*whole)[index]);
    // Entry 199 is the last one missing, directly before the first one shown.
    const OlderSessionEvents older{.before = (*whole)[199].seq, .newestSeq = whole->back().seq, .reading = true};
    int retries = 0;
    auto withOlder = [&](SessionEventListPtr events, std::optional<OlderSessionEvents> missing) {
        SessionConversationInputs given = inputs(fixtures::idleSummary(), std::move(events));
        given.olderEvents = std::move(missing);
        // The panel outlives this local counter, so the retry must not be triggered once the test
        // body has ended.
        given.services.retryOlderEvents = [&](const QString &) { ++retries; };
        return given;
    };
    show(withOlder(newest, older));
    EXPECT_TRUE(panel.olderEventsLabel()->isVisible());
    EXPECT_EQ(panel.olderEventsLabel()->text(), olderSessionEventsText(older));
    EXPECT_FALSE(panel.olderEventsRetryButton()->isVisible());
    // Loading older events must not keep the user from sending.
    EXPECT_TRUE(panel.sendButton()->isEnabled());

    // Failed: the failure and a retry that asks the controller again.
    OlderSessionEvents failed = older;
    failed.reading = false;
    failed.failure = QStringLiteral("会话暂不可读");
    panel.setInputs(withOlder(newest, failed));
    EXPECT_EQ(panel.olderEventsLabel()->text(), QStringLiteral("载入更早的事件失败：会话暂不可读"));
    ASSERT_TRUE(panel.olderEventsRetryButton()->isVisible());
    panel.olderEventsRetryButton()->click();
    EXPECT_EQ(retries, 1);

    // Scrolled up into the newest entries, the older ones arrive in front: the same entry stays on top.
    EventListView &list = *panel.eventList();
    wheel(list, -300);
    ASSERT_FALSE(list.followTail());
    const auto [topRow, topY] = topEntry(list);
    // Remembered by sequence number because the row changes: 200 entries arrive in front, so row
    // 90 of the newest becomes row 290 of the whole.
    const qint64 topSeq = (*newest)[topRow].seq;
    panel.setInputs(withOlder(whole, std::nullopt));
    settle(list);
    EXPECT_FALSE(panel.olderEventsLabel()->isVisible());
    const auto [row, y] = topEntry(list);
    EXPECT_EQ((*whole)[row].seq, topSeq);
    // The same entry at the same height, to the pixel.
    EXPECT_EQ(y, topY);
}
