// Reliability: whatever the network does, every session the client follows ends up holding exactly the
// backend's events, compacted: none lost, none twice, the last sequence number the backend's.
#include "controller_backends.h"
#include "controller_test_access.h"
#include "run_task.h"

#include "api/api_failures.h"

#include <gtest/gtest.h>

#include <iostream>

using namespace controllertest;
using testsupport::runTask;
using testsupport::runUntil;

namespace {

constexpr int sessionCount = 4;
constexpr int roundCount = 8;
// Each run streams this many events: assistant text and tool output that merge, then the run's end.
constexpr int eventsPerRun = 400;

bool runningOnBackend(devserver::Backend &backend, const QString &id)
{
    const devserver::Outcome session = backend.getSession(id.toStdString());
    const std::string status = session.data.value("current_execution_status", "");
    return status == "starting" || status == "running" || status == "stopping";
}

// What the operator's next look at a tile does. The backend's injected failures can refuse it; the
// operator tries again.
void prepareUntilItWorks(MaltroveAppState &state, const QString &id)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        try {
            runTask(state.prepareWorkspaceSession(id));
            return;
        } catch (const MaltroveApiException &) {
        }
    }
    FAIL() << "the session could not be prepared";
}

// The text of the backend's injected failures; a catch-up it refused leaves the rest of a run to the
// next look at the tile.
const QString refusedByBackend = QStringLiteral("开发后端模拟的服务故障");

void expectSameAsBackend(MaltroveAppState &state, devserver::Backend &backend, const QString &id)
{
    const std::vector<devserver::SessionEventPtr> raw = backend.sessionEvents(id.toStdString());
    ASSERT_FALSE(raw.empty());
    EXPECT_EQ(arrange(state).runtimeFor(id).lastSeq(), raw.back()->seq);
    const SessionEventList expected = compactedBackendEvents(backend, id);
    std::vector<qint64> expectedSeqs;
    for (const SessionEventItem &event : expected)
        expectedSeqs.push_back(event.seq);
    // The sequence numbers first, for a readable failure; then every field and payload.
    ASSERT_EQ(heldSeqs(state, id), expectedSeqs);
    EXPECT_TRUE(*state.eventsForSession(id) == expected);
}

// Once a run is over, every stream ends (with the run's end event or the server's end message) and its
// catch-up finishes; a client stuck on a stream that brings nothing more never gets here.
bool settled(MaltroveAppState &state, const std::vector<QString> &ids)
{
    return std::none_of(ids.begin(), ids.end(), [&](const QString &id) {
        const SessionRuntimeState &record = arrange(state).runtimeFor(id);
        return record.repairInProgress || record.subscription;
    });
}

TEST(NothingLost, EverySessionEndsEqualToTheBackendsListUnderInjectedFaults)
{
    devserver::Options options = Devserver::defaultOptions();
    options.floodEvents = eventsPerRun;
    Devserver devserver(options);
    devserver::Backend &backend = devserver.backend();

    std::vector<QString> ids;
    for (int i = 0; i < sessionCount; ++i) {
        const QString path = devserver.makeProject(QStringLiteral("project-%1").arg(i));
        const devserver::Outcome created = backend.createSession(
            Json{{"request_id", "session-" + std::to_string(i)}, {"project_path", path.toStdString()}});
        ASSERT_TRUE(created.isOk());
        ids.push_back(QString::fromStdString(created.data["session_id"].get<std::string>()));
    }

    MaltroveAppState state;
    devserver.signIn(state);
    runTask(state.setWorkspaceLayoutMode(WorkspaceLayoutMode::fourGrid));
    ASSERT_EQ(state.visibleWorkspaceSessionIds().size(), std::size_t(sessionCount));

    devserver::FaultOptions faults;
    faults.seed = 20261215;
    faults.cutStreamAfterEvents = 60;
    faults.unknownEventAfter = 45;
    faults.skipSeqRate = 0.01;
    faults.repeatSeqRate = 0.01;
    faults.reorderSeqRate = 0.01;
    faults.restFailureRate = 0.05;
    devserver.server().setFaults(faults);

    int refusedCatchUps = 0;
    for (int round = 0; round < roundCount; ++round) {
        // The runs start while the client watches: their streams are attached before the first event.
        backend.setAgentPaused(true);
        for (const QString &id : ids)
            arrange(state).runtimeFor(id).lastError.reset();
        for (const QString &id : ids) {
            const devserver::Outcome started = backend.createExecution(
                id.toStdString(),
                Json{{"request_id", "run-" + std::to_string(round) + "-" + id.toStdString()}, {"prompt", "go on"}});
            ASSERT_TRUE(started.isOk());
        }
        for (const QString &id : ids)
            prepareUntilItWorks(state, id);
        backend.setAgentPaused(false);
        // Reads of the list while the streams bring the same events (as after a prompt is sent).
        for (const QString &id : ids)
            prepareUntilItWorks(state, id);
        ASSERT_TRUE(runUntil(
            [&] {
                return std::none_of(ids.begin(), ids.end(),
                                    [&](const QString &id) { return runningOnBackend(backend, id); });
            },
            60s));
        ASSERT_TRUE(runUntil([&] { return settled(state, ids); }));
        // Complete already, through the stream and the catch-ups alone, unless the backend refused one.
        for (const QString &id : ids) {
            SCOPED_TRACE("round " + std::to_string(round) + ", " + id.toStdString());
            if (arrange(state).runtimeFor(id).lastError == refusedByBackend)
                ++refusedCatchUps;
            else
                expectSameAsBackend(state, backend, id);
        }
    }
    for (const QString &id : ids)
        prepareUntilItWorks(state, id);
    ASSERT_TRUE(runUntil([&] { return settled(state, ids); }));
    for (const QString &id : ids) {
        SCOPED_TRACE(id.toStdString());
        expectSameAsBackend(state, backend, id);
    }

    const devserver::InjectedFaults injected = backend.injectedFaults();
    std::cout << "injected faults: " << injected.total() << " (skipped " << injected.skippedEvents << ", repeated "
              << injected.repeatedEvents << ", reordered " << injected.reorderedEvents << ", cut streams "
              << injected.cutStreams << ", unknown messages " << injected.unknownEvents << ", REST failures "
              << injected.restFailures << "); runs whose catch-up the backend refused: " << refusedCatchUps << " of "
              << roundCount * sessionCount << "\n";
    EXPECT_GT(injected.cutStreams, 0u);
    EXPECT_GT(injected.restFailures, 0u);
    release(state);
}

} // namespace
