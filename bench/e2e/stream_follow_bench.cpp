// End to end over loopback: the development backend floods one running session with events; the
// application controller follows the session's stream and takes every event in. Measures the events
// the controller takes in per second and how many rebuilds it asks for, against `curl -N` reading the
// same stream into /dev/null.
//
//   stream_follow_bench [events]      (default 100000)
//
// Two readings each: live (the events are produced while they are read) and replayed (the stream
// sends events already stored).
#include "controller/maltrove_app_state.h"
#include "controller_test_access.h"

#include "run_task.h"
#include "server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

namespace {

using namespace std::chrono_literals;
using testsupport::runUntil;

struct Reading {
    qint64 events = 0;
    double seconds = 0;
    int rebuildRequests = 0; // state updates, each asking for a rebuild
    int rebuilds = 0; // rebuilds done (changed() emitted; requests of one turn coalesce)
    double longestStallMs = 0; // largest gap between ticks of a 1 ms timer: how long the UI thread was blocked
    double rate() const { return events / seconds; }
};

class Bench {
public:
    explicit Bench(int floodEvents)
    {
        devserver::Options options;
        options.port = 0;
        options.adminKey = "bench-admin-key";
        options.floodEvents = floodEvents;
        mServer = std::make_unique<devserver::Server>(options);
        std::string error;
        if (!mServer->start(&error))
            throw std::runtime_error("devserver: " + error);
        // curl reads the key from a header file: never on a command line.
        mAuthFile = mDirectory.filePath(QStringLiteral("auth"));
        QFile auth(mAuthFile);
        auth.open(QIODevice::WriteOnly);
        auth.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        auth.write("Authorization: Bearer " + QByteArray::fromStdString(options.adminKey) + "\n");
    }

    ~Bench() { mServer->stop(); }

    std::string newSession(const std::string &name)
    {
        const QString path = mDirectory.filePath(QString::fromStdString(name));
        QDir().mkpath(path);
        const devserver::Outcome created =
            backend().createSession(devserver::Json{{"request_id", name}, {"project_path", path.toStdString()}});
        return created.data["session_id"].get<std::string>();
    }

    // Starts a flood run that waits for `release`.
    void startHeldRun(const std::string &session)
    {
        backend().setAgentPaused(true);
        backend().createExecution(session, devserver::Json{{"request_id", "run-" + session}, {"prompt", "flood"}});
    }
    void release() { backend().setAgentPaused(false); }

    qint64 lastSeq(const std::string &session) { return backend().sessionEvents(session).back()->seq; }

    Reading followWithController(const std::string &session, bool live)
    {
        MaltroveAppState state;
        arrange(state).setClient(std::make_shared<MaltroveApiClient>(
            QUrl(QString::fromStdString(mServer->baseUrl() + "/")), QString::fromStdString(mServer->adminKey())));
        int rebuilds = 0;
        QObject::connect(&state, &MaltroveAppState::changed, [&] { ++rebuilds; });
        const QString id = QString::fromStdString(session);
        SessionSummary summary;
        summary.sessionId = id;
        summary.currentExecutionStatus = QStringLiteral("running");

        // Live: the clock starts when the held run is let go, the stream already open. Replayed: when the
        // stream is opened.
        QElapsedTimer clock;
        const int requestsBefore = state.rebuildRequestCount();
        // A 1 ms timer on the same loop: the largest gap between its ticks is the longest time the loop
        // (and so the UI) could not react.
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QElapsedTimer sinceTick;
        qint64 longestGapNs = 0;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestGapNs = std::max(longestGapNs, sinceTick.nsecsElapsed());
            sinceTick.restart();
        });
        if (live) {
            startHeldRun(session);
            testsupport::runTask(state.openSessionStream(summary));
            testsupport::runFor(100ms);
            clock.start();
            sinceTick.start();
            ticker.start(1);
            release();
        } else {
            clock.start();
            sinceTick.start();
            ticker.start(1);
            testsupport::runTask(state.openSessionStream(summary));
        }
        // The session has one run: its end is the last event.
        if (!runUntil(
                [&] {
                    const SessionEventListPtr held = state.eventsForSession(id);
                    return !held->empty() && held->back().isExecutionTerminal();
                },
                300s))
            throw std::runtime_error("the controller did not take every event in");
        Reading reading;
        reading.seconds = clock.nsecsElapsed() / 1e9;
        reading.events = state.runtimeStore().lookup(id)->lastSeq();
        ticker.stop();
        reading.longestStallMs = longestGapNs / 1e6;
        testsupport::runFor(100ms); // the last coalesced rebuild
        reading.rebuilds = rebuilds;
        reading.rebuildRequests = state.rebuildRequestCount() - requestsBefore;
        state.teardown();
        return reading;
    }

    Reading followWithCurl(const std::string &session, bool live)
    {
        if (live)
            startHeldRun(session);
        QProcess curl;
        curl.setStandardOutputFile(QProcess::nullDevice());
        const QString url = QString::fromStdString(mServer->baseUrl()) + QStringLiteral("/api/v1/sessions/")
            + QString::fromStdString(session) + QStringLiteral("/stream?after_seq=0");
        QElapsedTimer clock;
        clock.start();
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-sSN"), QStringLiteral("-H"), QLatin1Char('@') + mAuthFile, url});
        if (!curl.waitForStarted())
            throw std::runtime_error("curl did not start");
        if (live) {
            testsupport::runFor(100ms);
            clock.start();
            release();
        }
        if (!curl.waitForFinished(300000) || curl.exitCode() != 0)
            throw std::runtime_error("curl failed (" + std::to_string(curl.exitCode()) + ", "
                                     + curl.errorString().toStdString()
                                     + "): " + curl.readAllStandardError().toStdString());
        Reading reading;
        reading.seconds = clock.nsecsElapsed() / 1e9;
        reading.events = lastSeq(session);
        return reading;
    }

private:
    devserver::Backend &backend() { return mServer->backend(); }

    QTemporaryDir mDirectory;
    QString mAuthFile;
    std::unique_ptr<devserver::Server> mServer;
};

void print(const char *name, const Reading &reading, const Reading &curl)
{
    std::printf("%-8s controller %8lld events in %6.3f s: %9.0f events/s  (curl %9.0f events/s, ratio %.2f)\n", name,
                static_cast<long long>(reading.events), reading.seconds, reading.rate(), curl.rate(),
                reading.rate() / curl.rate());
    std::printf(
        "%-8s rebuilds: %d requested (%.1f per second), %d screen refreshes; longest stall of the loop %.1f ms\n", "",
        reading.rebuildRequests, reading.rebuildRequests / reading.seconds, reading.rebuilds, reading.longestStallMs);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int events = argc > 1 ? std::atoi(argv[1]) : 100000;
    try {
        Bench bench(events);
        const std::string followed = bench.newSession("followed");
        const std::string curled = bench.newSession("curled");

        const Reading liveController = bench.followWithController(followed, true);
        const Reading liveCurl = bench.followWithCurl(curled, true);
        const Reading replayController = bench.followWithController(followed, false);
        const Reading replayCurl = bench.followWithCurl(followed, false);

        std::printf("flood of %d events (and the prompt's event) in one running session, over loopback\n", events);
        print("live", liveController, liveCurl);
        print("replay", replayController, replayCurl);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "stream_follow_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
