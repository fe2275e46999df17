// Start-up of the program against a bare Qt window: time from exec to the first painted frame (the
// program's: its home screen, signed in from the environment) and resident memory once signed in and
// idle. The program is also measured with the OpenGL contexts shared from the start, as Qt WebEngine asks
// (the program shares them only when the first web view opens): what that setting would cost every start.
// Each run is a fresh process of this program; the figures are medians. Only a platform with OpenGL shows
// the difference: run it under X (QT_QPA_PLATFORM=xcb), not offscreen.
//   build/startup_probe [runs, default 5]        (offscreen unless QT_QPA_PLATFORM says otherwise)
// One run alone: startup_probe --bare | --program | --program-shared-gl-at-start (the program reads
// MALTROVE_BASE_URL and MALTROVE_ADMIN_KEY).
#include "devserver_process.h"
#include "host_window.h"
#include "process_probe.h"
#include "run_task.h"

#include <QApplication>
#include <QDir>
#include <QPaintEvent>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testsupport::runFor;
using testsupport::runUntil;

// Resident memory is read after this long without input, once the frame is painted.
constexpr auto settleTime = 3s;

// Notes when the first paint reaches a widget that `counts` accepts.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(std::function<bool(const QWidget *)> counts) : mCounts(std::move(counts)) { }
    std::optional<double> atSeconds;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!atSeconds && event->type() == QEvent::Paint && watched->isWidgetType()
            && mCounts(static_cast<const QWidget *>(watched)))
            atSeconds = processprobe::processAgeSeconds();
        return false;
    }

private:
    std::function<bool(const QWidget *)> mCounts;
};

bool insideHomeScreen(const QWidget *widget)
{
    for (; widget; widget = widget->parentWidget()) {
        if (std::strcmp(widget->metaObject()->className(), "SessionHomeView") == 0)
            return true;
    }
    return false;
}

enum class Probe { bare, program, programSharedGlAtStart };
const char *const probeOptions[] = {"--bare", "--program", "--program-shared-gl-at-start"};
const char *const probeNames[] = {"bare Qt window", "program, home screen", "  ... GL shared from the start"};

// One run: prints "<ms to the first frame> <resident MiB>".
int runOnce(int &argc, char **argv, Probe probe)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const bool bare = probe == Probe::bare;
    if (probe == Probe::programSharedGlAtStart)
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    FirstPaint firstPaint(bare ? std::function<bool(const QWidget *)>([](const QWidget *) { return true; })
                               : insideHomeScreen);
    application.installEventFilter(&firstPaint);

    std::unique_ptr<QWidget> window;
    if (bare) {
        window = std::make_unique<QWidget>();
        window->setWindowTitle(QStringLiteral("Maltrove"));
        window->resize(1280, 720);
        window->show();
    } else {
        auto host = std::make_unique<HostWindow>(engine::EngineProject::fromDataFolder(QStringLiteral("data")));
        if (!host->createTopLevel(QStringLiteral("Maltrove"), QPoint(10, 10), QSize(1280, 720))) {
            std::fprintf(stderr, "no window: %s\n", qUtf8Printable(host->errorText()));
            return 1;
        }
        window = std::move(host);
    }
    if (!runUntil([&] { return firstPaint.atSeconds.has_value(); })) {
        std::fprintf(stderr, "nothing was painted\n");
        return 1;
    }
    runFor(settleTime);
    std::printf("%.1f %.1f\n", *firstPaint.atSeconds * 1000,
                processprobe::residentMiB(QCoreApplication::applicationPid()));
    return 0;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    for (int probe = 0; argc > 1 && probe < 3; ++probe) {
        if (qstrcmp(argv[1], probeOptions[probe]) == 0)
            return runOnce(argc, argv, static_cast<Probe>(probe));
    }

    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QCoreApplication application(argc, argv);

    // The development backend, with a NewAPI account and one session to open at sign-in.
    QTemporaryDir work;
    QDir(work.path()).mkdir(QStringLiteral("project"));
    const QString key = QString::number(QRandomGenerator::system()->generate64(), 36);
    QProcess devserver;
    const QString baseUrl = startDevserver(devserver, key,
                                           {QStringLiteral("--newapi-balance"), QStringLiteral("12.5"),
                                            QStringLiteral("--demo-session"), work.filePath(QStringLiteral("project"))});
    if (baseUrl.isEmpty()) {
        std::fprintf(stderr, "maltrove-devserver did not start\n");
        return 1;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MALTROVE_ADMIN_KEY"), key);
    environment.insert(QStringLiteral("MALTROVE_BASE_URL"), baseUrl);
    // Preferences and remembered backends of the runs stay in the temporary folder.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), work.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), work.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), work.filePath(QStringLiteral("state")));

    std::vector<double> frame[3], resident[3];
    for (int run = 0; run < runs; ++run) {
        for (int program = 0; program < 3; ++program) {
            QProcess probe;
            probe.setProcessEnvironment(environment);
            probe.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(probeOptions[program])});
            probe.waitForFinished(60'000);
            const QList<QByteArray> figures = probe.readAllStandardOutput().trimmed().split(' ');
            if (probe.exitCode() != 0 || figures.size() != 2) {
                std::fprintf(stderr, "run failed: %s\n", probe.readAllStandardError().constData());
                return 1;
            }
            frame[program].push_back(figures[0].toDouble());
            resident[program].push_back(figures[1].toDouble());
        }
    }
    std::printf("medians of %d runs               first frame from exec        resident after %lld s\n", runs,
                static_cast<long long>(settleTime.count()));
    for (int probe = 0; probe < 3; ++probe) {
        std::printf("%-32s %8.0f ms (%5.2fx)          %8.1f MiB (%5.2fx)\n", probeNames[probe], median(frame[probe]),
                    median(frame[probe]) / median(frame[0]), median(resident[probe]),
                    median(resident[probe]) / median(resident[0]));
    }
    devserver.terminate();
    devserver.waitForFinished();
    return 0;
}
