// Nothing stuck, nothing doubled: the real controller against the development backend while the backend
// lets streams fall silent, holds REST answers back, loses answers after doing the work, cuts streams and
// sends messages too large to take. The operator sends prompts and corrections to several sessions at once,
// presses send again whenever a text comes back into its input, and opens a session again while its history
// is read behind its newest events. In the end every session holds exactly
// the backend's events, every text ran exactly once, and no operation is left busy.
//
// No waiting on the clock: the client's time-outs and watchdog run on short settings, and every wait is for
// a condition, its bound only a guard against a hang.
#include "controller_backends.h"
#include "controller_test_access.h"
#include "run_task.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <map>

using namespace controllertest;
using testsupport::runTask;
using testsupport::runUntil;

namespace {

constexpr int sessionCount = 3;
// The client takes stream messages up to this size; the backend's oversized ones are larger.
constexpr qint64 streamMessageLimit = 64 * 1024;

// Short enough that every fault is met many times in a run of the test, long enough that a loaded machine
// rarely trips them by itself (when it does, that is one more fault the client gets over).
ConnectionSettings chaosSettings()
{
    ConnectionSettings settings;
    settings.client.transferTimeout = 1s;
    settings.client.uploadTransferTimeout = 1s;
    settings.client.maxStreamMessageBytes = streamMessageLimit;
    settings.watchdog = StreamWatchdogTimings{.silence = 500ms, .firstRetryDelay = 10ms, .longestRetryDelay = 200ms};
    settings.promptPostAttempts = 4;
    return settings;
}

struct FaultMix {
    const char *name;
    std::function<void(devserver::FaultOptions &)> apply;
};

// One round each: none, each fault on its own, then all of them together.
std::vector<FaultMix> faultMixes()
{
    return {
        {"no faults", [](devserver::FaultOptions &) {}},
        {"streams fall silent", [](devserver::FaultOptions &f) { f.stallStreamRate = 0.08; }},
        {"REST answers held back", [](devserver::FaultOptions &f) { f.restHoldRate = 0.12; }},
        {"answers lost after the work", [](devserver::FaultOptions &f) { f.lostAnswerRate = 0.6; }},
        {"streams cut", [](devserver::FaultOptions &f) { f.cutStreamAfterEvents = 7; }},
        {"oversized messages",
         [](devserver::FaultOptions &f) {
             f.oversizedEventRate = 0.1;
             f.oversizedMessageBytes = 2 * streamMessageLimit;
             f.oversizedShape = devserver::OversizedShape::unterminatedThenSilence;
         }},
        {"everything at once",
         [](devserver::FaultOptions &f) {
             f.stallStreamRate = 0.04;
             f.restHoldRate = 0.06;
             f.lostAnswerRate = 0.3;
             f.cutStreamAfterEvents = 11;
             f.oversizedEventRate = 0.05;
             f.oversizedMessageBytes = 2 * streamMessageLimit;
             f.oversizedShape = devserver::OversizedShape::wellFormed;
         }},
    };
}

bool runningOnBackend(devserver::Backend &backend, const QString &id)
{
    const devserver::Outcome session = backend.getSession(id.toStdString());
    const std::string status = session.data.value("current_execution_status", "");
    return status == "starting" || status == "running" || status == "stopping";
}

// How often the backend ran `text` in the session: as a new execution or as a correction.
int runsOf(devserver::Backend &backend, const QString &id, const QString &text)
{
    int runs = 0;
    for (const devserver::SessionEventPtr &event : backend.sessionEvents(id.toStdString())) {
        if (event->kind == "user_message" && event->payload.value("text", "") == text.toStdString())
            ++runs;
    }
    return runs;
}

bool sameAsBackend(MaltroveAppState &state, devserver::Backend &backend, const QString &id)
{
    return *state.eventsForSession(id) == compactedBackendEvents(backend, id);
}

// The operator's part: types one text per session and presses send; whenever a text comes back into its
// input (refused, or its posts got no answer) presses send again, until every input is empty.
void deliver(MaltroveAppState &state, const std::map<QString, QString> &textBySession)
{
    for (const auto &[id, text] : textBySession) {
        state.promptControllerForSession(id)->setText(text);
        state.startUserAction(state.sendPromptForSession(id));
    }
    for (int press = 0; press < 200; ++press) {
        ASSERT_TRUE(runUntil([&] {
            return std::none_of(textBySession.begin(), textBySession.end(), [&](const auto &entry) {
                return state.isSendingPrompt(entry.first) || state.promptQueue(entry.first);
            });
        }));
        bool sentAgain = false;
        for (const auto &[id, text] : textBySession) {
            if (state.promptControllerForSession(id)->text().isEmpty())
                continue;
            ASSERT_EQ(state.promptControllerForSession(id)->text(), text);
            state.startUserAction(state.sendPromptForSession(id));
            sentAgain = true;
        }
        if (!sentAgain)
            return;
    }
    FAIL() << "a text never got through";
}

TEST(Chaos, EverySessionEndsEqualToTheBackendAndEveryTextRanOnce)
{
    devserver::Options options = Devserver::defaultOptions();
    options.stepDelay = 15ms;
    options.streamKeepAlive = 1s;
    Devserver devserver(options);
    devserver::Backend &backend = devserver.backend();

    std::vector<QString> ids;
    for (int i = 0; i < sessionCount; ++i) {
        const QString path = devserver.makeProject(QStringLiteral("chaos-%1").arg(i));
        const devserver::Outcome created = backend.createSession(
            Json{{"request_id", "chaos-session-" + std::to_string(i)}, {"project_path", path.toStdString()}});
        ASSERT_TRUE(created.isOk());
        ids.push_back(QString::fromStdString(created.data["session_id"].get<std::string>()));
    }

    MaltroveAppState state;
    state.setConnectionSettings(chaosSettings());
    devserver.signIn(state);
    runTask(state.setWorkspaceLayoutMode(WorkspaceLayoutMode::fourGrid));
    ASSERT_EQ(state.visibleWorkspaceSessionIds().size(), std::size_t(sessionCount));

    std::map<QString, std::vector<QString>> sentTexts;
    const std::vector<FaultMix> mixes = faultMixes();
    for (std::size_t round = 0; round < mixes.size(); ++round) {
        SCOPED_TRACE(mixes[round].name);
        devserver::FaultOptions faults;
        faults.seed = 20261216 + round;
        mixes[round].apply(faults);
        devserver.server().setFaults(faults);

        // A prompt for each session, then a correction while (or after) it runs; a reading of the session
        // list in between, as the operator's refresh button does.
        for (const char *part : {"prompt", "correction"}) {
            std::map<QString, QString> texts;
            for (const QString &id : ids) {
                texts[id] = QStringLiteral("round %1, %2 for %3").arg(round).arg(QLatin1String(part), id);
                sentTexts[id].push_back(texts[id]);
            }
            deliver(state, texts);
            if (testing::Test::HasFatalFailure())
                return;
            state.startUserAction(state.refreshSessions());
            // The operator opens the active session again: its newest events first, its older history read
            // behind them while its runs stream and catch up.
            if (const std::optional<SessionSummary> active = state.activeSession())
                state.startUserAction(state.openSession(active->sessionId));
        }
        ASSERT_TRUE(runUntil(
            [&] {
                return std::none_of(ids.begin(), ids.end(), [&](const QString &id) { return runningOnBackend(backend, id); });
            },
            120s));
    }

    // The faults end; the client gets over whatever they left without anybody doing anything.
    devserver.server().setFaults(devserver::FaultOptions());
    // Settled: nothing under way any more (an opening still reading its older history would replace a list
    // that already looked right), and every session equal to the backend.
    ASSERT_TRUE(runUntil(
        [&] {
            return !state.busy() && std::all_of(ids.begin(), ids.end(), [&](const QString &id) {
                const SessionRuntimeState &record = arrange(state).runtimeFor(id);
                const std::optional<OlderSessionEvents> older = state.olderEventsForSession(id);
                return !record.repairInProgress && !record.subscription && !state.isSendingPrompt(id)
                    && !(older && older->reading) && sameAsBackend(state, backend, id);
            });
        },
        60s));

    for (const QString &id : ids) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_TRUE(sameAsBackend(state, backend, id));
        EXPECT_EQ(arrange(state).runtimeFor(id).lastSeq(), backend.sessionEvents(id.toStdString()).back()->seq);
        for (const QString &text : sentTexts[id])
            EXPECT_EQ(runsOf(backend, id, text), 1) << text.toStdString();
        EXPECT_EQ(state.promptQueue(id), nullptr);
    }
    EXPECT_FALSE(state.busy());

    const devserver::InjectedFaults injected = backend.injectedFaults();
    std::cout << "injected faults: " << injected.total() << " (silent streams " << injected.stalledStreams
              << ", held REST answers " << injected.heldRequests << ", answers lost after the work "
              << injected.lostAnswers << ", cut streams " << injected.cutStreams << ", oversized messages "
              << injected.oversizedMessages << ")\n";
    EXPECT_GT(injected.stalledStreams, 0u);
    EXPECT_GT(injected.heldRequests, 0u);
    EXPECT_GT(injected.lostAnswers, 0u);
    EXPECT_GT(injected.cutStreams, 0u);
    EXPECT_GT(injected.oversizedMessages, 0u);
    release(state);
}

} // namespace
