// The devserver's answers decoded by the application's own backend client, over real HTTP.
#include "server.h"

#include "api/api_failures.h"
#include "api/maltrove_api_client.h"
#include "api/session_event_stream.h"

#include "run_task.h"

#include <gtest/gtest.h>

#include <QUrl>

#include <filesystem>
#include <variant>

namespace {

using testsupport::runTask;
using testsupport::runUntil;

// Each test has its own server and client. Both are made by start() and not by SetUp(), so that a
// test can choose its options first, and TearDown() therefore accepts that either is still null.
class DevserverClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running side by side apart. Tests within one process
        // share the name, one after the other, because TearDown() removes the directory.
        mProject = std::filesystem::temp_directory_path() / ("devserver-client-" + std::to_string(::getpid()));
        std::filesystem::create_directories(mProject);
    }
    void TearDown() override
    {
        if (mClient) {
            mClient->close();
            mClient.reset(); // releases the idle connections, which the server would otherwise wait out
        }
        if (mServer) {
            mServer->stop();
        }
        std::filesystem::remove_all(mProject);
    }
    // Port, key and step delay are overwritten whatever the caller passed; the other options are
    // kept. Port 0 lets the system choose a free port, so the client can be built only after the
    // server has started and baseUrl() knows the real one.
    void start(devserver::Options options = {})
    {
        options.port = 0;
        options.adminKey = "client-test-key";
        options.stepDelay = std::chrono::milliseconds(0);
        mServer = std::make_unique<devserver::Server>(options);
        ASSERT_TRUE(mServer->start());
        mClient = std::make_unique<MaltroveApiClient>(QUrl(QString::fromStdString(mServer->baseUrl())),
                                                      QStringLiteral("client-test-key"));
    }
    QString projectPath() const { return QString::fromStdString(mProject.string()); }
    // A fresh request id for each call keeps two calls from being answered as one deduplicated
    // session.
    QString createSession()
    {
        return runTask(mClient->createSession(projectPath(), MaltroveApiClient::newRequestId())).sessionId;
    }

    // Everything a stream delivered until it ended.
    struct Received {
        std::vector<SessionStreamMessage> messages;
        // Null unless the stream reported an error.
        std::exception_ptr failure;
        // This is what readStream() waits for, also in the test that expects a failure, so the
        // third callback has to run after an error as well.
        bool done = false;
    };
    Received readStream(const QString &sessionId, qint64 afterSeq)
    {
        // The callbacks share ownership, so one that still runs after the wait has given up writes
        // to live memory and not to a finished stack frame.
        auto received = std::make_shared<Received>();
        auto stream = mClient->openSessionEventStream(afterSeq, sessionId);
        const auto subscription = stream->subscribe(
            [received](const SessionStreamMessage &message) { received->messages.push_back(message); },
            [received](std::exception_ptr failure) { received->failure = failure; },
            [received] { received->done = true; });
        // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value.
        // After a timeout the caller gets whatever had arrived.
        EXPECT_TRUE(runUntil([&] { return received->done; }));
        return *received;
    }

    std::filesystem::path mProject;
    std::unique_ptr<devserver::Server> mServer;
    std::unique_ptr<MaltroveApiClient> mClient;
};

// One session passes through creation, upload, run, correction and stop before it is read back, so
// the later expectations rest on the ids and the prompt of the earlier steps.
TEST_F(DevserverClientTest, EverySessionOperationDecodes)
{
    start();
    const BootstrapInfo empty = runTask(mClient->bootstrap());
    EXPECT_TRUE(empty.sessions.empty());
    EXPECT_TRUE(empty.capabilities.stopAll);
    EXPECT_FALSE(empty.pendingLaunch);

    // The same id is sent twice: the first answer must say it is new, the second that it is a
    // repeat.
    const QString requestId = MaltroveApiClient::newRequestId();
    const CreateSessionResult created = runTask(mClient->createSession(projectPath(), requestId));
    EXPECT_FALSE(created.deduplicated);
    EXPECT_TRUE(runTask(mClient->createSession(projectPath(), requestId)).deduplicated);
    const QString id = created.sessionId;

    // The escape \x89 is one byte, followed by P, N, G, \r and \n: six bytes, the length given to
    // QByteArray and expected back in byteLen.
    const SessionImageAttachment image =
        runTask(mClient->uploadSessionImageAttachment(id, QByteArray("\x89PNG\r\n", 6), QStringLiteral("image/png")));
    EXPECT_EQ(image.byteLen, 6);
    // Paused before the run is created, or it could finish before the correction and the stop
    // reach it.
    mServer->backend().setAgentPaused(true);
    const CreateExecutionResult execution =
        runTask(mClient->createExecution(id, QStringLiteral("你好"), MaltroveApiClient::newRequestId(),
                                         {ChatImageAttachmentReference{image.relativePath}}));
    EXPECT_EQ(execution.executionStatus, u"starting");
    // A run that is only "starting" already counts as running for the client.
    EXPECT_TRUE(runTask(mClient->getSession(id)).hasRunningExecution());
    // The paused run moves only by these steps, which take it past its start before the correction
    // is sent.
    mServer->backend().advanceAgent(id.toStdString(), 10);
    const SteerExecutionResult steer =
        runTask(mClient->steerExecution(id, QStringLiteral("更正"), MaltroveApiClient::newRequestId(), {}));
    EXPECT_EQ(steer.executionId, execution.executionId);

    const StopSessionResult stopped = runTask(mClient->stopSession(id));
    EXPECT_EQ(stopped.interruptedExecutionId, execution.executionId);
    // The session's only run is already being stopped, so stopping everything finds nothing more
    // to interrupt.
    const StopAllSessionsResult all = runTask(mClient->stopAllSessions());
    EXPECT_EQ(all.interruptedExecutionCount, 0);
    // The stopped run needs the agent again to reach its end. Until it is idle, the status
    // "interrupted" and the final event checked below are not settled.
    mServer->backend().setAgentPaused(false);
    ASSERT_TRUE(mServer->backend().waitUntilIdle(id.toStdString(), std::chrono::seconds(20)));

    const SessionSummaryList sessions = runTask(mClient->listSessions());
    ASSERT_EQ(sessions.size(), 1u);
    // No title was given at creation; the prompt of the first run has become the title.
    EXPECT_EQ(sessions[0].title, QStringLiteral("你好"));
    EXPECT_EQ(sessions[0].currentExecutionStatus, u"interrupted");
    EXPECT_EQ(runTask(mClient->bootstrap()).sessions, sessions);

    // The pages the client reads hold the backend's list exactly.
    const auto backendEvents = mServer->backend().sessionEvents(id.toStdString());
    std::vector<SessionEventItem> events;
    // Each page is asked for by the last seq of the page before, starting from 0, which lies
    // before the first event. A page with more to follow must therefore move lastSeq forward, or
    // the loop would read it again.
    for (qint64 after = 0;;) {
        SessionEventsPage page = runTask(mClient->listSessionEvents(id, after));
        events.insert(events.end(), page.items.begin(), page.items.end());
        after = page.lastSeq;
        if (!page.hasMore) {
            break;
        }
    }
    // The loop below indexes both lists with the same i, so a difference in length has to end the
    // test here.
    ASSERT_EQ(events.size(), backendEvents.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].seq, backendEvents[i]->seq);
        EXPECT_EQ(events[i].kind.toStdString(), backendEvents[i]->kind);
        EXPECT_EQ(events[i].payloadValue(), backendEvents[i]->payload);
    }
    EXPECT_TRUE(events.back().isExecutionTerminal());
}

// The server starts without model access. A registration and then a save by hand change the
// channel, and each check depends on the step before it.
TEST_F(DevserverClientTest, EveryModelAccessOperationDecodes)
{
    devserver::Options options;
    options.modelAccessConfigured = false;
    start(options);
    EXPECT_FALSE(runTask(mClient->getCodexMainChannel()).modelAccessConfigured);
    EXPECT_FALSE(runTask(mClient->getNewApiConnection()).connected);

    NewApiRegisterRequest registration;
    registration.baseUrl = QStringLiteral("https://gateway.example.com");
    registration.username = registration.email = QStringLiteral("me@example.com");
    registration.password = QStringLiteral("long-enough");
    registration.affCode = QStringLiteral("AbCd");
    registration.model = QStringLiteral("gpt-5.5");
    registration.maxContextTokens = 300000;
    registration.requestTimeoutMinutes = 30;
    // One registration sets up both the connection and the main channel, and the answer carries
    // the two together.
    const NewApiRegisterResult registered = runTask(mClient->registerAndConfigureNewApi(registration));
    EXPECT_TRUE(registered.connection.connected);
    EXPECT_EQ(registered.connection.balance, 0.0);
    EXPECT_TRUE(registered.connection.mainChannelConfigured);
    EXPECT_TRUE(registered.mainChannel.modelAccessConfigured);
    const GiteeAiFrameContent newApiFrame = runTask(mClient->getNewApiRechargeFrame());
    EXPECT_FALSE(newApiFrame.url.isEmpty());
    EXPECT_FALSE(newApiFrame.startupScript.isEmpty());

    CodexMainChannelSaveRequest save;
    save.enabled = true;
    save.url = QStringLiteral("https://llm.local/v1");
    save.model = QStringLiteral("m");
    save.maxContextTokens = 1000;
    save.requestTimeoutMinutes = 5;
    const CodexMainChannelConfig saved = runTask(mClient->saveCodexMainChannel(save));
    EXPECT_TRUE(saved.modelAccessConfigured);
    EXPECT_TRUE(saved.apiKeyConfigured); // the key saved with the NewAPI channel is kept
    // The channel saved by hand has replaced the one from the registration, so the connection no
    // longer counts as the source of the main channel.
    EXPECT_FALSE(runTask(mClient->getNewApiConnection()).mainChannelConfigured);

    EXPECT_TRUE(runTask(mClient->getGiteeAiConnection()).connected);
    EXPECT_GT(runTask(mClient->getGiteeAiSubscription()).usageExpiredAt, 0);
    // The NewAPI frame above has a startup script and this one has none, so the client meets both
    // forms.
    EXPECT_TRUE(runTask(mClient->getGiteeAiRechargeFrame()).startupScript.isEmpty());
}

TEST_F(DevserverClientTest, RefusalsDecodeAsApiExceptions)
{
    start();
    try {
        // The session is new and has no run to correct, which is the reason for the 409.
        runTask(mClient->steerExecution(createSession(), QStringLiteral("x"), MaltroveApiClient::newRequestId(), {}));
        // Without this line an accepted request would pass unnoticed, because the checks are in
        // the catch block.
        ADD_FAILURE() << "the correction was accepted";
    } catch (const MaltroveApiException &error) {
        EXPECT_EQ(error.statusCode, 409);
        EXPECT_EQ(error.code, u"execution_not_running");
    }
    // A second client for the same server that differs only in its key. TearDown() knows just
    // mClient, so this one is closed by the test.
    MaltroveApiClient wrongKey(QUrl(QString::fromStdString(mServer->baseUrl())), QStringLiteral("nope"));
    try {
        runTask(wrongKey.bootstrap());
        ADD_FAILURE() << "a wrong key was accepted";
    } catch (const MaltroveApiException &error) {
        EXPECT_EQ(error.statusCode, 401);
        EXPECT_EQ(error.code, u"unauthorized");
    }
    wrongKey.close();
}

TEST_F(DevserverClientTest, TheStreamDecodesIntoTheBackendsEventsAndItsEnd)
{
    start();
    const QString id = createSession();
    runTask(mClient->createExecution(id, QStringLiteral("go"), MaltroveApiClient::newRequestId(), {}));
    const Received received = readStream(id, 0);
    EXPECT_FALSE(received.failure);
    // Read only after the stream has ended, when the run has added its last event.
    const auto backendEvents = mServer->backend().sessionEvents(id.toStdString());
    // One message for each event and one more for the end of the stream.
    ASSERT_EQ(received.messages.size(), backendEvents.size() + 1);
    for (std::size_t i = 0; i < backendEvents.size(); ++i) {
        const auto *event = std::get_if<SessionStreamEvent>(&received.messages[i]);
        ASSERT_TRUE(event) << i;
        EXPECT_EQ(event->item.seq, backendEvents[i]->seq);
        EXPECT_EQ(event->item.payloadValue(), backendEvents[i]->payload);
    }
    const auto *end = std::get_if<SessionStreamEnd>(&received.messages.back());
    ASSERT_TRUE(end);
    EXPECT_EQ(end->sessionId, id);
    // Seqs count from 1 without gaps, so the last seq equals the number of events: after 12 events
    // it is 12.
    EXPECT_EQ(end->lastSeq, static_cast<qint64>(backendEvents.size()));
}

TEST_F(DevserverClientTest, AnUnknownStreamEventEndsTheClientsStreamWithItsError)
{
    devserver::Options options;
    // One real event gets through before the unknown one, which is why exactly one message is
    // expected along with the failure.
    options.faults.unknownEventAfter = 1;
    start(options);
    const QString id = createSession();
    runTask(mClient->createExecution(id, QStringLiteral("go"), MaltroveApiClient::newRequestId(), {}));
    const Received received = readStream(id, 0);
    EXPECT_EQ(received.messages.size(), 1u);
    ASSERT_TRUE(received.failure);
    try {
        // An exception_ptr cannot be looked into directly; throwing it again gives the catch block
        // its type and code.
        std::rethrow_exception(received.failure);
    } catch (const MaltroveApiException &error) {
        EXPECT_EQ(error.code, u"unknown_stream_event");
    }
}

} // namespace
