/*
 * Runs the clipboard reader against a scripted host end of the channel and checks whether each
 * reply becomes an image, no image or an exception. The fixture joins both ends through one
 * messenger: a test sets the reply, runs readImage to its end and looks at the outcome, while the
 * host end records the calls it receives. A success reply has to be null or a map holding raw
 * bytes and a text content type; other values raise ClipboardImageFormatError, and error replies
 * raise ClipboardChannelError.
 */
#include "shell/chat_image_clipboard.h"

#include "engine/binary_messenger.h"

#include "channel_test_support.h"
#include "run_task.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using engine::EncodableBytes;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodReply;

// A host end on a real messenger that answers every call with the reply the test chose.
class ChatImageClipboardTest : public ::testing::Test {
protected:
    // The qualified name is needed: a plain answerWith would find this member instead of the
    // helper.
    void answerWith(MethodReply reply) { prompttest::answerWith(host, std::move(reply), &calls); }

    // Declared first because host and clipboard are built with its address; members go in reverse
    // order, so it outlives both.
    engine::BinaryMessenger messenger;
    engine::MethodChannel host{&messenger, "maltrove/clipboard"};
    ChatImageClipboard clipboard{&messenger};
    std::vector<engine::MethodCall> calls;
};

TEST_F(ChatImageClipboardTest, AnImageMapBecomesAnImage)
{
    // The zero at index 4 would end a C string, so a reader treating the content as text would
    // lose the last two bytes.
    const EncodableBytes bytes = {0x89, 'P', 'N', 'G', 0, 0xFF};
    // The unknown "extra" key has to be ignored, not make the map invalid.
    answerWith(MethodReply::success(EncodableMap{{"bytes", bytes}, {"contentType", "image/png"}, {"extra", 1}}));

    const std::optional<ChatClipboardImage> image = testsupport::runTask(clipboard.readImage());
    ASSERT_TRUE(image.has_value());
    // The explicit length of 6 is needed to get past the embedded zero.
    EXPECT_EQ(image->bytes, QByteArray("\x89PNG\0\xFF", 6));
    EXPECT_EQ(image->contentType, QStringLiteral("image/png"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "readImage");
    EXPECT_TRUE(calls[0].arguments.isNull());
}

TEST_F(ChatImageClipboardTest, NullAndMissingHandlerMeanNoImage)
{
    answerWith(MethodReply::success(nullptr));
    EXPECT_FALSE(testsupport::runTask(clipboard.readImage()).has_value());

    answerWith(MethodReply::notImplemented());
    EXPECT_FALSE(testsupport::runTask(clipboard.readImage()).has_value());

    host.setMethodCallHandler(nullptr);
    EXPECT_FALSE(testsupport::runTask(clipboard.readImage()).has_value());

    // Built on a null messenger, the reader must still finish and report no image.
    ChatImageClipboard withoutHost(nullptr);
    EXPECT_FALSE(testsupport::runTask(withoutHost.readImage()).has_value());
}

TEST_F(ChatImageClipboardTest, ErrorRepliesArePassedOnWithCodeAndMessage)
{
    struct Case {
        MethodReply reply;
        QString code;
        QString message;
    };
    // An empty message is passed on empty; no fallback text is put in at this level.
    const Case cases[] = {
        {MethodReply::error("clipboard_read_failed", "Failed to open the Windows clipboard"),
         QStringLiteral("clipboard_read_failed"), QStringLiteral("Failed to open the Windows clipboard")},
        {MethodReply::error("clipboard_read_failed", ""), QStringLiteral("clipboard_read_failed"), QString()},
        {MethodReply::error("其他", "剪贴板被占用"), QStringLiteral("其他"), QStringLiteral("剪贴板被占用")},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.reply.errorCode);
        answerWith(testCase.reply);
        try {
            testsupport::runTask(clipboard.readImage());
            // Reached only when nothing was thrown; an exception of another type is not caught
            // here and fails the test by itself.
            ADD_FAILURE() << "no failure";
        } catch (const ClipboardChannelError &error) {
            EXPECT_EQ(error.code, testCase.code);
            EXPECT_EQ(error.message, testCase.message);
        }
    }
}

TEST_F(ChatImageClipboardTest, AnyOtherReplyIsAFormatError)
{
    const EncodableBytes png = {0x89, 'P', 'N', 'G'};
    struct Case {
        const char *name;
        EncodableValue value;
    };
    const Case cases[] = {
        {"bytes as text", EncodableMap{{"bytes", "iVBORw0KGgo="}, {"contentType", "image/png"}}},
        {"bytes as a list of numbers", EncodableMap{{"bytes", EncodableList{137, 80}}, {"contentType", "image/png"}}},
        {"bytes missing", EncodableMap{{"contentType", "image/png"}}},
        {"content type missing", EncodableMap{{"bytes", png}}},
        {"content type not text", EncodableMap{{"bytes", png}, {"contentType", 1}}},
        {"content type null", EncodableMap{{"bytes", png}, {"contentType", nullptr}}},
        {"empty map", EncodableMap{}},
        {"bare bytes", png},
        {"a list", EncodableList{png, "image/png"}},
        {"text", "image/png"},
        {"false", false},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        answerWith(MethodReply::success(testCase.value));
        try {
            testsupport::runTask(clipboard.readImage());
            ADD_FAILURE() << "no failure";
        } catch (const ClipboardImageFormatError &error) {
            EXPECT_STREQ(error.what(), "Invalid clipboard image payload");
        }
    }
}

TEST_F(ChatImageClipboardTest, TheReaderMayGoWhileTheReplyIsUnderWay)
{
    answerWith(MethodReply::success(EncodableMap{{"bytes", EncodableBytes{1, 2}}, {"contentType", "image/png"}}));
    auto reader = std::make_unique<ChatImageClipboard>(&messenger);
    QCoro::Task<std::optional<ChatClipboardImage>> pending = reader->readImage();
    // QCoro tasks start at once, so readImage has already begun when its reader is destroyed;
    // whatever remains of it must not depend on the reader.
    reader.reset();

    const std::optional<ChatClipboardImage> image = testsupport::runTask(std::move(pending));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->bytes, QByteArray("\x01\x02", 2));
}

} // namespace
