// A picture on the (offscreen) system clipboard, read through the host window's channel, sent with a prompt
// to an in-process devserver, which attaches the upload to the new execution.
#include "controller/maltrove_app_state.h"
#include "shell/chat_image_clipboard.h"

#include "host_window.h"
#include "server.h"

#include "run_task.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using testsupport::runTask;
using testsupport::runUntil;

namespace {

// One backend, one host window and one controller per test, joined over HTTP and the window's
// messenger. The members are declared in the order they depend on each other, so even without
// TearDown the controller would go before the window and the server.
class PromptEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(projectDir.isValid());
        devserver::Options options;
        // Port 0 lets the system pick a free one; signIn() takes the resulting address from the
        // running server.
        options.port = 0;
        options.adminKey = "e2e-admin-key";
        options.stepDelay = std::chrono::milliseconds(0);
        options.demoSessionPaths = {projectDir.path().toStdString()};
        server = std::make_unique<devserver::Server>(options);
        std::string error;
        // A fatal failure in SetUp skips the test body, yet TearDown still runs. When the folder
        // check above fails, server is still null there, hence its null check.
        ASSERT_TRUE(server->start(&error)) << error;

        engine::EngineProject project = engine::EngineProject::fromDataFolder(QStringLiteral("data"));
        project.applicationLibraryPath = QStringLiteral(FAKE_APP_LIBRARY);
        window = std::make_unique<HostWindow>(project);
        ASSERT_TRUE(window->createTopLevel(QStringLiteral("Maltrove"), QPoint(10, 10), QSize(800, 600)))
            << window->errorText().toStdString();
        // The window has to exist first: the clipboard reader is built on the messenger of the
        // window's engine.
        state = std::make_unique<MaltroveAppState>(ControllerServices{
            .clipboardReader = std::make_shared<ChatImageClipboard>(window->viewController()->engine()->messenger())});
    }

    void TearDown() override
    {
        // The clipboard belongs to the whole process, so a picture left on it would reach the
        // tests that follow.
        QGuiApplication::clipboard()->clear();
        // The controller closes its client (and its keep-alive connections) before the server stops.
        state.reset();
        // After the controller, whose clipboard reader was given this window's messenger.
        window.reset();
        if (server)
            server->stop();
    }

    // Fills the two sign-in fields and connects, as often as a test asks, on the same controller.
    // It returns void because the ASSERT macros leave the function they stand in with a plain
    // return.
    void signIn()
    {
        state->baseUrlController()->setText(QString::fromStdString(server->baseUrl()));
        state->adminKeyController()->setText(QString::fromStdString(server->adminKey()));
        runTask(state->connect(false));
        ASSERT_TRUE(state->bootstrapInfo().has_value()) << state->errorMessage().value_or(QString()).toStdString();
        ASSERT_TRUE(state->activeSession().has_value());
    }

    QTemporaryDir projectDir;
    std::unique_ptr<devserver::Server> server;
    std::unique_ptr<HostWindow> window;
    std::unique_ptr<MaltroveAppState> state;
};

TEST_F(PromptEndToEndTest, APastedImageIsUploadedAndAttachedToTheExecution)
{
    signIn();
    const QString sessionId = state->activeSession()->sessionId;

    // Unequal sides and three different colour values, so that swapped dimensions or channels
    // would show in the comparison below.
    QImage picture(4, 3, QImage::Format_ARGB32);
    picture.fill(qRgba(30, 60, 90, 255));
    QGuiApplication::clipboard()->setImage(picture);
    ASSERT_TRUE(runTask(state->pastePromptImageForSession(sessionId)));
    ASSERT_EQ(state->pendingChatImagesForSession(sessionId)->size(), 1u);
    const PendingChatImage pasted = state->pendingChatImagesForSession(sessionId)->front();
    EXPECT_EQ(pasted.contentType, QStringLiteral("image/png"));
    // PNG loses nothing, so the pixels must match exactly; the decoder may choose another format,
    // hence the conversion back to that of the source.
    EXPECT_EQ(QImage::fromData(pasted.bytes, "PNG").convertToFormat(QImage::Format_ARGB32), picture);

    state->promptControllerForSession(sessionId)->setText(QStringLiteral("看这张图"));
    runTask(state->sendPrompt());
    // The session's own flag, not the end of the task above, tells that the send is over.
    ASSERT_TRUE(runUntil([&] { return !state->isSendingPrompt(sessionId); }));
    // The message is only evaluated when the expectation fails, which is when there is an error to
    // dereference.
    EXPECT_FALSE(state->errorMessage().has_value()) << state->errorMessage()->toStdString();

    // The backend recorded the prompt with the uploaded image as its attachment.
    const auto events = server->backend().sessionEvents(sessionId.toStdString());
    const auto sent = std::find_if(events.begin(), events.end(), [](const devserver::SessionEventPtr &event) {
        return event->kind == "user_message" && event->payload.is_object()
            && event->payload.value("text", "") == "看这张图";
    });
    // Fatal, since the iterator is dereferenced from here on.
    ASSERT_NE(sent, events.end());
    ASSERT_TRUE((*sent)->payload.contains("attachments"));
    ASSERT_EQ((*sent)->payload["attachments"].size(), 1u);
    const std::string path = (*sent)->payload["attachments"][0]["relative_path"];
    EXPECT_TRUE(path.ends_with(".png")) << path;

    // The refresh after the send brought the prompt into the session's own events.
    ASSERT_TRUE(runUntil([&] {
        // Fetched anew on each pass, as the events may arrive after the sending flag has dropped.
        const SessionEventListPtr held = state->eventsForSession(sessionId);
        return std::any_of(held->begin(), held->end(), [](const SessionEventItem &event) {
            const Json &payload = event.payloadValue();
            return event.kind == QStringLiteral("user_message") && payload.is_object()
                && payload.value("text", "") == "看这张图";
        });
    }));

    // Signing in again to the same backend brings back what was written and not sent, image included
    // (another backend never sees it: backend_switch_test).
    QGuiApplication::clipboard()->setImage(picture);
    // Picture and text are both left pending, so the second sign-in has to keep the two parts of
    // the draft.
    ASSERT_TRUE(runTask(state->pastePromptImageForSession(sessionId)));
    state->promptControllerForSession(sessionId)->setText(QStringLiteral("not sent"));
    signIn();
    EXPECT_EQ(state->pendingChatImagesForSession(sessionId)->size(), 1u);
    EXPECT_EQ(state->promptControllerForSession(sessionId)->text(), u"not sent");
}

} // namespace
