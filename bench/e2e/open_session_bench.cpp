// Opening a long session, end to end over loopback against the development backend in this process:
// time until the conversation panel paints a frame holding the session's newest event, and until it holds
// the whole history, for sessions of 100 and 50,000 events, with the backend's TCP_NODELAY on and off.
// (Memory after opening a 200,000-event session: session_memory_bench.)
//
//   open_session_bench [large events]      (default 50000)
//
// Run with QT_QPA_PLATFORM=offscreen (or a display). Each session's history is one flood run of the
// scripted agent, made before the clock starts.
#include "controller/maltrove_app_state.h"
#include "controller_test_access.h"

#include "run_task.h"
#include "screens/conversation/event_list_view.h"
#include "screens/conversation/session_conversation_panel.h"
#include "server.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using namespace std::chrono_literals;
using testsupport::runUntil;

// The development backend holding one finished session of a flood run.
class Backend {
public:
    Backend(int floodEvents, bool tcpNoDelay)
    {
        devserver::Options options;
        options.port = 0;
        options.adminKey = "bench-admin-key";
        options.floodEvents = floodEvents;
        options.tcpNoDelay = tcpNoDelay;
        mServer = std::make_unique<devserver::Server>(options);
        std::string error;
        if (!mServer->start(&error))
            throw std::runtime_error("devserver: " + error);
        const QString path = mDirectory.filePath(QStringLiteral("project"));
        QDir().mkpath(path);
        devserver::Backend &backend = mServer->backend();
        const devserver::Outcome created =
            backend.createSession(devserver::Json{{"request_id", "bench"}, {"project_path", path.toStdString()}});
        mSessionId = created.data["session_id"].get<std::string>();
        backend.createExecution(mSessionId, devserver::Json{{"request_id", "run"}, {"prompt", "flood"}});
        if (!backend.waitUntilIdle(mSessionId, 600s))
            throw std::runtime_error("the flood run did not end");
    }
    ~Backend() { mServer->stop(); }

    QString sessionId() const { return QString::fromStdString(mSessionId); }
    qint64 lastSeq() { return mServer->backend().sessionEvents(mSessionId).back()->seq; }
    qint64 firstSeq() { return mServer->backend().sessionEvents(mSessionId).front()->seq; }

    // A controller signed in here (without the sign-in's own opening of the first session).
    void signIn(MaltroveAppState &state)
    {
        arrange(state).setClient(std::make_shared<MaltroveApiClient>(
            QUrl(QString::fromStdString(mServer->baseUrl() + "/")), QString::fromStdString(mServer->adminKey())));
    }

private:
    QTemporaryDir mDirectory;
    std::unique_ptr<devserver::Server> mServer;
    std::string mSessionId;
};

// A conversation panel on screen, fed from the controller's state at every rebuild as the home screen
// feeds it, noting when it paints.
class ShownSession : public QObject {
public:
    ShownSession(MaltroveAppState &state, QString sessionId) : mState(state), mSessionId(std::move(sessionId))
    {
        mPanel.resize(1000, 760);
        mPanel.show();
        mPanel.eventList()->viewport()->installEventFilter(this);
        QObject::connect(&mState, &MaltroveAppState::changed, &mPanel, [this] { render(); });
    }

    // Holds after the first painted frame whose events reach from `first` to `last`.
    bool paintedFrom(qint64 first, qint64 last) const
    {
        const SessionEventListPtr &shown = mLastPainted;
        return shown && !shown->empty() && (*shown)[0].seq <= first && shown->back().seq >= last;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            mLastPainted = mPanel.eventList()->shownEvents();
        return QObject::eventFilter(watched, event);
    }

private:
    void render()
    {
        const std::optional<SessionSummary> &active = mState.activeSession();
        if (!active || active->sessionId != mSessionId)
            return;
        mPanel.setInputs(SessionConversationInputs{
            .summary = *active,
            .now = mState.now(),
            .events = mState.eventsForSession(mSessionId),
            .olderEvents = mState.olderEventsForSession(mSessionId),
            .busy = mState.busy(),
        });
    }

    MaltroveAppState &mState;
    const QString mSessionId;
    SessionConversationPanel mPanel;
    SessionEventListPtr mLastPainted;
};

struct Opening {
    qint64 events = 0;
    double newestFrameMs = 0; // the first painted frame holding the newest event
    double wholeMs = 0; // the first painted frame holding the whole history
    double readWholeFirstMs = 0; // the former opening: every page read before anything is shown
};

Opening measureOpening(int floodEvents, bool tcpNoDelay)
{
    Backend backend(floodEvents, tcpNoDelay);
    const qint64 first = backend.firstSeq();
    const qint64 last = backend.lastSeq();
    Opening opening;
    opening.events = last;
    {
        MaltroveAppState state;
        backend.signIn(state);
        ShownSession shown(state, backend.sessionId());
        QElapsedTimer clock;
        clock.start();
        state.startUserAction(state.openSession(backend.sessionId()));
        if (!runUntil([&] { return shown.paintedFrom(last, last); }, 300s))
            throw std::runtime_error("the newest events were not painted");
        opening.newestFrameMs = clock.nsecsElapsed() / 1e6;
        if (!runUntil([&] { return shown.paintedFrom(first, last); }, 300s))
            throw std::runtime_error("the whole history was not painted");
        opening.wholeMs = clock.nsecsElapsed() / 1e6;
        state.teardown();
    }
    {
        MaltroveAppState state;
        backend.signIn(state);
        QElapsedTimer clock;
        clock.start();
        testsupport::runTask(state.loadEvents(backend.sessionId(), true));
        opening.readWholeFirstMs = clock.nsecsElapsed() / 1e6;
        state.teardown();
    }
    return opening;
}

void printOpening(const char *name, const Opening &small, const Opening &large)
{
    std::printf("%s\n", name);
    for (const Opening *opening : {&small, &large})
        std::printf("  %6lld events: newest events painted %8.1f ms, whole history painted %8.1f ms"
                    "   (all pages read before showing: %8.1f ms)\n",
                    static_cast<long long>(opening->events), opening->newestFrameMs, opening->wholeMs,
                    opening->readWholeFirstMs);
    std::printf("  newest events of the large session: %.2f x the small one's\n",
                large.newestFrameMs / small.newestFrameMs);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int large = argc > 1 ? std::atoi(argv[1]) : 50000;
    try {
        // Once unmeasured: the first panel pays for loading fonts and styles.
        measureOpening(100, true);
        for (const bool noDelay : {true, false}) {
            const Opening small = measureOpening(100, noDelay);
            const Opening big = measureOpening(large, noDelay);
            printOpening(noDelay ? "backend with TCP_NODELAY:" : "backend without TCP_NODELAY (--no-tcp-nodelay):",
                         small, big);
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "open_session_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
