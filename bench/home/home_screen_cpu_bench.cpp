// The program as the host runs it (the window, the engine and data/libapp.so), signed in to the
// development backend running in a process of its own, with four tiles (remembered from an earlier run)
// showing four sessions. Measures, over ten seconds each:
//   1. idle after sign-in, nothing streaming: the program's CPU use, repaints per tile, resident memory,
//      and whether the web engine was loaded (it must not be);
//   2. the four sessions streaming at once, about 200 events per second each: CPU use, events per second
//      per session, repaints per second per tile.
// CPU use is this process's user and system time over the wall time (one core = 100 %); the backend's
// work is in the other process.
//
// The backend is this program again, started with --serve: the devserver library with flood runs (small
// assistant and tool-output events) that it releases at a steady pace with the agent paused, so that a
// run streams at a set rate for as long as the measurement needs. The operator starts the runs by typing
// a prompt into each tile.
//   build/home_screen_cpu_bench [seconds per phase, default 10] [events per second per session, default 200]
// (offscreen unless QT_QPA_PLATFORM says otherwise; MALTROVE_REDUCE_MOTION=1 stops the activity line's pulse)
#include "host_window.h"
#include "run_task.h"

#include "api/maltrove_api_client.h"
#include "server.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>

namespace {

using namespace std::chrono_literals;
using testsupport::runFor;
using testsupport::runTask;
using testsupport::runUntil;

// Releases the agent's steps in bursts, as a model streams: the pace is per running session.
constexpr auto burstInterval = 50ms;

// The backend: four sessions on the given folders, each with one finished run, then every run paced at
// `eventsPerSecond`. Prints its address and runs until killed.
int serve(const QStringList &projects, int eventsPerSecond)
{
    devserver::Options options;
    options.port = 0;
    options.adminKey = qEnvironmentVariable("MALTROVE_ADMIN_KEY").toStdString();
    // Long enough to outlast a measurement at the pace below.
    options.floodEvents = 20000;
    devserver::Server server(options);
    std::string error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "devserver: %s\n", error.c_str());
        return 1;
    }
    devserver::Backend &backend = server.backend();
    backend.setAgentPaused(true);
    std::vector<std::string> ids;
    for (const QString &project : projects) {
        const std::string name = QDir(project).dirName().toStdString();
        const std::string id =
            backend.createSession(devserver::Json{{"request_id", name}, {"project_path", project.toStdString()}})
                .data["session_id"];
        backend.createExecution(id, devserver::Json{{"request_id", name + "-history"}, {"prompt", "history"}});
        backend.advanceAgent(id, *options.floodEvents);
        ids.push_back(id);
    }
    std::printf("%s\n", server.baseUrl().c_str());
    std::fflush(stdout);
    const int perBurst = std::max(1, eventsPerSecond * static_cast<int>(burstInterval.count()) / 1000);
    for (auto next = std::chrono::steady_clock::now();; next += burstInterval) {
        std::this_thread::sleep_until(next);
        for (const std::string &id : ids)
            backend.advanceAgent(id, perBurst);
    }
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

bool webEngineLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("WebEngine");
}

// The application library carries its own copy of the screens, so its widgets are found by class name.
QList<QWidget *> widgetsOfClass(QWidget *root, const char *className, bool shownOnly)
{
    QList<QWidget *> found;
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        if ((!shownOnly || widget->isVisible()) && qstrcmp(widget->metaObject()->className(), className) == 0)
            found << widget;
    }
    return found;
}

// Counts the paints of each watched widget; a paint that covers no more than the live activity line (the
// pulse of its opacity) is counted on its own, so the frames the stream causes can be told apart.
class PaintCounter : public QObject {
public:
    void watch(QWidget *widget, QWidget *activityLine)
    {
        widget->installEventFilter(this);
        mWatched[widget] = Counts{activityLine};
    }
    void reset()
    {
        for (auto &entry : mWatched)
            entry.second.content = entry.second.pulseOnly = 0;
    }
    struct Counts {
        QWidget *activityLine = nullptr;
        int content = 0;
        int pulseOnly = 0;
    };
    const std::map<QObject *, Counts> &counts() const { return mWatched; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        Counts &counts = mWatched[watched];
        const QRect painted = static_cast<QPaintEvent *>(event)->rect();
        const QWidget *line = counts.activityLine;
        const QRect lineRect(line->mapTo(static_cast<QWidget *>(watched), QPoint(0, 0)), line->size());
        ++(line->isVisible() && lineRect.contains(painted) ? counts.pulseOnly : counts.content);
        return false;
    }

private:
    std::map<QObject *, Counts> mWatched;
};

struct Reading {
    double cpuPercent = 0;
    double seconds = 0;
    std::vector<double> paintsPerSecond;
    std::vector<double> pulsePaintsPerSecond;
};

Reading measure(std::chrono::milliseconds duration, PaintCounter &paints)
{
    paints.reset();
    QElapsedTimer wall;
    const double cpuBefore = cpuSeconds();
    wall.start();
    // An event loop that sleeps until there is work: the tests' waiting helpers tick every few
    // milliseconds, which would be counted as the program's.
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
    Reading reading;
    reading.seconds = wall.elapsed() / 1000.0;
    reading.cpuPercent = 100.0 * (cpuSeconds() - cpuBefore) / reading.seconds;
    for (const auto &entry : paints.counts()) {
        reading.paintsPerSecond.push_back(entry.second.content / reading.seconds);
        reading.pulsePaintsPerSecond.push_back(entry.second.pulseOnly / reading.seconds);
    }
    return reading;
}

QString join(const std::vector<double> &values)
{
    QStringList texts;
    for (double value : values)
        texts << QString::number(value, 'f', 1);
    return texts.join(QStringLiteral(", "));
}

qint64 totalLastSeq(MaltroveApiClient &client)
{
    qint64 total = 0;
    for (const SessionSummary &session : runTask(client.listSessions()))
        total += session.lastSeq;
    return total;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--serve") == 0) {
        QStringList projects;
        for (int i = 3; i < argc; ++i)
            projects << QString::fromLocal8Bit(argv[i]);
        return serve(projects, std::atoi(argv[2]));
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const std::chrono::milliseconds phase(argc > 1 ? std::atoi(argv[1]) * 1000 : 10000);
    const QString eventsPerSecond = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("200");

    QTemporaryDir work;
    QStringList serveArguments{QStringLiteral("--serve"), eventsPerSecond};
    for (int i = 1; i <= 4; ++i) {
        const QString project = work.filePath(QStringLiteral("project-%1").arg(i));
        QDir().mkpath(project);
        serveArguments << project;
    }
    const QString key = QString::number(QRandomGenerator::system()->generate64(), 36);
    QProcess backend;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MALTROVE_ADMIN_KEY"), key);
    backend.setProcessEnvironment(environment);
    backend.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    backend.start(QCoreApplication::applicationFilePath(), serveArguments);
    QString baseUrl;
    runUntil([&] {
        const auto found = QRegularExpression(QStringLiteral("http://127\\.0\\.0\\.1:\\d+"))
                               .match(QString::fromUtf8(backend.readAllStandardOutput()));
        if (found.hasMatch())
            baseUrl = found.captured();
        return !baseUrl.isEmpty() || backend.state() == QProcess::NotRunning;
    });
    if (baseUrl.isEmpty()) {
        std::fprintf(stderr, "the backend did not start\n");
        return 1;
    }
    baseUrl += u'/';
    qputenv("MALTROVE_BASE_URL", baseUrl.toUtf8());
    qputenv("MALTROVE_ADMIN_KEY", key.toUtf8());

    // Four tiles remembered from an earlier run, in a settings file of this run's own.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, work.filePath(QStringLiteral("config")));
    {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Maltrove"),
                           QStringLiteral("Maltrove"));
        settings.setValue(QStringLiteral("workspace/layout_mode"), QStringLiteral("four_grid"));
    }

    HostWindow window(engine::EngineProject::fromDataFolder(QStringLiteral("data")));
    if (!window.createTopLevel(QStringLiteral("Maltrove"), QPoint(10, 10), QSize(1280, 720))) {
        std::fprintf(stderr, "no window: %s\n", qUtf8Printable(window.errorText()));
        return 1;
    }
    struct Tile {
        QPlainTextEdit *input = nullptr;
        QWidget *activity = nullptr; // shown while the session runs
        QWidget *events = nullptr; // the event list's viewport
    };
    std::vector<Tile> tiles;
    const bool tilesShown = runUntil([&] {
        tiles.clear();
        for (QWidget *tile : widgetsOfClass(&window, "WorkspaceTile", true)) {
            const QList<QWidget *> lists = widgetsOfClass(tile, "EventListView", true);
            const QList<QWidget *> inputs = widgetsOfClass(tile, "PromptEditor", false);
            const QList<QWidget *> activities = widgetsOfClass(tile, "ConversationLiveActivityStatus", false);
            if (lists.size() == 1 && inputs.size() == 1 && activities.size() == 1)
                tiles.push_back({qobject_cast<QPlainTextEdit *>(inputs.front()), activities.front(),
                                 static_cast<QAbstractScrollArea *>(lists.front())->viewport()});
        }
        return tiles.size() == 4;
    });
    if (!tilesShown) {
        std::fprintf(stderr, "the four tiles were not shown\n");
        return 1;
    }
    runFor(3s);
    PaintCounter paints;
    for (const Tile &tile : tiles)
        paints.watch(tile.events, tile.activity);

    const Reading idle = measure(phase, paints);
    std::printf("idle, four tiles, nothing streaming: CPU %.2f %% of one core; repaints per second per tile: %s\n",
                idle.cpuPercent, qPrintable(join(idle.paintsPerSecond)));
    std::printf("resident memory: %.1f MiB; web engine loaded: %s\n", residentMiB(), webEngineLoaded() ? "yes" : "no");

    // The operator starts a run in each tile.
    for (const Tile &tile : tiles) {
        tile.input->insertPlainText(QStringLiteral("继续，把剩下的也做完"));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(tile.input, &enter);
    }
    if (!runUntil([&] {
            return std::all_of(tiles.begin(), tiles.end(), [](const Tile &tile) { return tile.activity->isVisible(); });
        })) {
        std::fprintf(stderr, "the four runs did not start\n");
        return 1;
    }
    runFor(3s);

    MaltroveApiClient client(QUrl(baseUrl), key);
    const qint64 seqBefore = totalLastSeq(client);
    const Reading streaming = measure(phase, paints);
    const qint64 seqAfter = totalLastSeq(client);
    const bool stillRunning =
        std::all_of(tiles.begin(), tiles.end(), [](const Tile &tile) { return tile.activity->isVisible(); });
    std::printf("four tiles streaming: %.0f events per second per session; CPU %.1f %% of one core; repaints per "
                "second per tile: %s; of the activity line's pulse only: %s%s\n",
                (seqAfter - seqBefore) / streaming.seconds / 4, streaming.cpuPercent,
                qPrintable(join(streaming.paintsPerSecond)), qPrintable(join(streaming.pulsePaintsPerSecond)),
                stillRunning ? "" : " (a run ended early)");

    client.close();
    window.destroyTopLevel();
    backend.kill();
    backend.waitForFinished();
    return 0;
}
