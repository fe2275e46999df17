// Pending images of the controller, pasted through the clipboard reader on a real messenger whose host end
// answers what each test scripts.
#include "api/session_summary.h"
#include "controller/maltrove_app_state.h"
#include "controller_test_access.h"
#include "shell/chat_image_clipboard.h"

#include "engine/binary_messenger.h"

#include "channel_test_support.h"
#include "controller_backends.h"
#include "prompt_test_support.h"
#include "run_task.h"

#include <gtest/gtest.h>

using engine::EncodableBytes;
using engine::EncodableMap;
using engine::MethodReply;
using testsupport::runTask;

namespace {

// Drives the controller's paste and remove calls without a window or a backend. Session s1 is the
// active one and s2 is not, a difference the error line depends on.
class ImageAttachmentsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        arrange(state).setActiveSession(SessionSummary::fromJson(controllertest::sessionJson("s1", "completed")));
    }

    // Also runs after the test that has torn the state down itself, so teardown has to bear a
    // second call.
    void TearDown() override { state.teardown(); }

    void hostAnswers(MethodReply reply) { prompttest::answerWith(host, std::move(reply)); }

    // The result says whether the paste was dealt with, not whether an image was added: a failed
    // read gives true as well, and false leaves the paste to the text field.
    bool paste(const QString &sessionId, const EncodableBytes &bytes)
    {
        hostAnswers(MethodReply::success(EncodableMap{{"bytes", bytes}, {"contentType", "image/png"}}));
        return runTask(state.pastePromptImageForSession(sessionId));
    }

    std::vector<QString> pendingIds(const QString &sessionId) const { return prompttest::pendingIds(state, sessionId); }

    // Declared ahead of the host end and the state's clipboard reader, which both keep to this
    // messenger and are destroyed before it.
    engine::BinaryMessenger messenger;
    engine::MethodChannel host{&messenger, "maltrove/clipboard"};
    MaltroveAppState state{ControllerServices{.clipboardReader = std::make_shared<ChatImageClipboard>(&messenger)}};
};

// One counter serves all sessions: the pastes into s1, s2 and s1 get the numbers 0, 1 and 2, so s1
// holds 0 and 2 and an identifier is not repeated between sessions.
TEST_F(ImageAttachmentsTest, IdentifiersCountAcrossSessionsInPastingOrder)
{
    EXPECT_TRUE(paste(QStringLiteral("s1"), {1}));
    EXPECT_TRUE(paste(QStringLiteral("s2"), {2, 2}));
    EXPECT_TRUE(paste(QStringLiteral("s1"), {3, 3, 3}));

    EXPECT_EQ(pendingIds(QStringLiteral("s1")),
              (std::vector<QString>{QStringLiteral("clipboard-0"), QStringLiteral("clipboard-2")}));
    EXPECT_EQ(pendingIds(QStringLiteral("s2")), std::vector<QString>{QStringLiteral("clipboard-1")});
    const PendingChatImage &last = state.pendingChatImagesForSession(QStringLiteral("s1"))->back();
    EXPECT_EQ(last.bytes, QByteArray("\x03\x03\x03"));
    EXPECT_EQ(last.contentType, QStringLiteral("image/png"));
    // Holds the number the next image would get, so it stands at 3 after clipboard-2.
    EXPECT_EQ(state.pastedImageCounter(), 3);
}

TEST_F(ImageAttachmentsTest, RemovingDropsOnlyThatImageAndTheEmptyEntry)
{
    paste(QStringLiteral("s1"), {1});
    paste(QStringLiteral("s1"), {2});
    // Kept to show that a removal puts a new list in place and does not edit the one already
    // handed out.
    const PendingChatImageListPtr before = state.pendingChatImagesForSession(QStringLiteral("s1"));
    const int rebuilds = state.rebuildRequestCount();

    // Unknown identifiers and sessions change nothing, not even the list object.
    state.removePendingChatImageForSession(QStringLiteral("s1"), QStringLiteral("clipboard-9"));
    // The identifier exists, but in s1: a removal has to match the session as well as the image.
    state.removePendingChatImageForSession(QStringLiteral("s2"), QStringLiteral("clipboard-0"));
    EXPECT_EQ(state.pendingChatImagesForSession(QStringLiteral("s1")), before);
    EXPECT_EQ(state.rebuildRequestCount(), rebuilds);

    state.removePendingChatImageForSession(QStringLiteral("s1"), QStringLiteral("clipboard-0"));
    EXPECT_EQ(pendingIds(QStringLiteral("s1")), std::vector<QString>{QStringLiteral("clipboard-1")});
    EXPECT_EQ(before->size(), 2u); // the list held before stays as it was

    state.removePendingChatImageForSession(QStringLiteral("s1"), QStringLiteral("clipboard-1"));
    EXPECT_EQ(state.sessionsWithPendingImages(), 0u);
    // The entry is gone with its last image, yet asking for the session's images still gives a
    // list that can be dereferenced, now empty.
    EXPECT_TRUE(state.pendingChatImagesForSession(QStringLiteral("s1"))->empty());
}

TEST_F(ImageAttachmentsTest, AFailedReadIsShownAndCountsAsDealtWith)
{
    struct Case {
        const char *name;
        MethodReply reply;
        QString shown;
    };
    // A host message is shown as it came, an empty one is replaced by a general text, and a
    // success reply of the wrong shape gets a text of its own.
    const Case cases[] = {
        {"host error", MethodReply::error("clipboard_read_failed", "Failed to open the Windows clipboard"),
         QStringLiteral("Failed to open the Windows clipboard")},
        {"host error without a message", MethodReply::error("clipboard_read_failed", ""),
         QStringLiteral("读取剪贴板图片失败")},
        {"bytes as text", MethodReply::success(EncodableMap{{"bytes", "iVBORw0KGgo="}, {"contentType", "image/png"}}),
         QStringLiteral("剪贴板图片数据格式异常")},
        {"not a map", MethodReply::success(EncodableBytes{1, 2}), QStringLiteral("剪贴板图片数据格式异常")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString &sessionId : {QStringLiteral("s1"), QStringLiteral("s2")}) {
            // Two cases expect the same text, and each runs for two sessions, so the line is
            // cleared to make sure the message comes from this read.
            arrange(state).setErrorMessage(std::nullopt);
            hostAnswers(c.reply);
            EXPECT_TRUE(runTask(state.pastePromptImageForSession(sessionId)));
            // Shown in the error line whichever session it was, and kept in that session's record.
            EXPECT_EQ(state.errorMessage(), c.shown);
            EXPECT_EQ(arrange(state).runtimeFor(sessionId).lastError, c.shown);
            EXPECT_TRUE(state.pendingChatImagesForSession(sessionId)->empty());
        }
    }
    // Four cases for two sessions make eight failed reads, and none of them used up a number.
    EXPECT_EQ(state.pastedImageCounter(), 0);
}

TEST_F(ImageAttachmentsTest, NoImageLeavesThePasteToTheTextField)
{
    // Set beforehand so that the end of the test can tell that finding no image neither clears nor
    // replaces the error line.
    arrange(state).setErrorMessage(QStringLiteral("earlier error"));
    hostAnswers(MethodReply::success(nullptr));
    EXPECT_FALSE(runTask(state.pastePromptImageForSession(QStringLiteral("s1"))));
    hostAnswers(MethodReply::notImplemented());
    EXPECT_FALSE(runTask(state.pastePromptImageForSession(QStringLiteral("s1"))));
    // Built without services, so there is no clipboard reader at all; this too counts as no image.
    MaltroveAppState withoutClipboard;
    EXPECT_FALSE(runTask(withoutClipboard.pastePromptImageForSession(QStringLiteral("s1"))));

    EXPECT_EQ(state.errorMessage(), QStringLiteral("earlier error"));
    EXPECT_EQ(state.sessionsWithPendingImages(), 0u);
    EXPECT_EQ(state.pastedImageCounter(), 0);
}

TEST_F(ImageAttachmentsTest, APastedImageClearsTheErrorLineOnlyForTheActiveSession)
{
    // The paste into s2 succeeds but leaves the line alone, since s2 is not active; the same paste
    // into s1 empties it.
    arrange(state).setErrorMessage(QStringLiteral("earlier error"));
    paste(QStringLiteral("s2"), {1});
    EXPECT_EQ(state.errorMessage(), QStringLiteral("earlier error"));
    paste(QStringLiteral("s1"), {2});
    EXPECT_FALSE(state.errorMessage().has_value());
}

// Tears the state down between the start of a paste and its end. The reply carries a good image,
// which would otherwise be stored as clipboard-0 and move the counter to 1.
TEST_F(ImageAttachmentsTest, AReadAnsweredAfterTeardownChangesNothing)
{
    hostAnswers(MethodReply::success(EncodableMap{{"bytes", EncodableBytes{1}}, {"contentType", "image/png"}}));
    QCoro::Task<bool> pasting = state.pastePromptImageForSession(QStringLiteral("s1"));
    state.teardown();
    // The paste still counts as dealt with, although its image is dropped.
    EXPECT_TRUE(runTask(std::move(pasting)));
    EXPECT_EQ(state.sessionsWithPendingImages(), 0u);
    EXPECT_EQ(state.pastedImageCounter(), 0);
}

} // namespace
