// What the lazily loaded web engine costs: the program's start-up time and resident memory after
// sign-in (no Qt WebEngine loaded), then the first NewAPI top-up dialog (loading Qt WebEngine and
// starting Chromium) and the memory with its page shown. The program is run as the host runs it
// (the window, the engine and data/libapp.so), signed in to maltrove-devserver in a process of its own.
//   build/top_up_memory_bench        (offscreen unless QT_QPA_PLATFORM says otherwise)
#include "devserver_process.h"
#include "host_window.h"
#include "process_probe.h"
#include "run_task.h"

#include "api/maltrove_api_client.h"
#include "core/detached_task.h"
#include "engine/webview/web_view_controller.h"
#include "screens/top_up/gitee_ai_frame_view.h"
#include "screens/top_up/recharge_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>


#include <cstdio>
#include <optional>

namespace {

using testsupport::runFor;
using testsupport::runUntil;
using processprobe::procEntryMiB;
using processprobe::processAgeSeconds;
using processprobe::residentMiB;

// Its proportional share: pages shared with other processes (Chromium's forked helpers share most of
// theirs) counted in parts.
double proportionalMiB(qint64 pid)
{
    return procEntryMiB(QStringLiteral("/proc/%1/smaps_rollup").arg(pid), "Pss:");
}

qint64 parentOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2).split(' ').value(1).toLongLong();
}

// The processes below this one (Chromium's helpers), leaving out `except`.
std::vector<qint64> descendants(qint64 except)
{
    std::vector<qint64> found;
    const qint64 self = QCoreApplication::applicationPid();
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid || pid == except || pid == self)
            continue;
        for (qint64 ancestor = parentOf(pid); ancestor > 1; ancestor = parentOf(ancestor)) {
            if (ancestor == except)
                break;
            if (ancestor == self) {
                found.push_back(pid);
                break;
            }
        }
    }
    return found;
}

QCoro::Task<> runDropping(QCoro::Task<bool> dialog)
{
    co_await dialog;
}

} // namespace

int main(int argc, char **argv)
{
    const double enteredMainAt = processAgeSeconds();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Chromium stays off the networks it would call by itself; the machine has none.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS")) {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
                "--disable-background-networking --disable-component-update --disable-sync --no-first-run");
    }
    QApplication application(argc, argv);

    // The development backend, with a NewAPI account and one session to open at sign-in.
    QTemporaryDir work;
    QDir(work.path()).mkdir(QStringLiteral("project"));
    const QString key = QString::number(QRandomGenerator::system()->generate64(), 36);
    QProcess devserver;
    QByteArray requests;
    QObject::connect(&devserver, &QProcess::readyReadStandardError,
                     [&] { requests += devserver.readAllStandardError(); });
    const QString baseUrl = startDevserver(devserver, key,
                                           {QStringLiteral("--verbose"), QStringLiteral("--newapi-balance"),
                                            QStringLiteral("12.5"), QStringLiteral("--demo-session"),
                                            work.filePath(QStringLiteral("project"))});
    if (baseUrl.isEmpty()) {
        std::fprintf(stderr, "maltrove-devserver did not start\n");
        return 1;
    }
    qputenv("MALTROVE_BASE_URL", baseUrl.toUtf8());
    qputenv("MALTROVE_ADMIN_KEY", key.toUtf8());

    // The program: window, engine and application library, signing in from the environment.
    HostWindow window(engine::EngineProject::fromDataFolder(QStringLiteral("data")));
    if (!window.createTopLevel(QStringLiteral("Maltrove"), QPoint(10, 10), QSize(1280, 720))) {
        std::fprintf(stderr, "no window: %s\n", qUtf8Printable(window.errorText()));
        return 1;
    }
    runUntil([&] { return window.isVisible(); });
    const double shownAt = processAgeSeconds();
    runUntil([&] { return requests.contains("GET /api/v1/newapi/connection"); });
    const double signedInAt = processAgeSeconds();
    runFor(std::chrono::seconds(2));
    const double withoutEngine = residentMiB(QCoreApplication::applicationPid());

    // The first top-up dialog, until its page is shown.
    auto client = std::make_shared<MaltroveApiClient>(QUrl(baseUrl), key);
    QElapsedTimer firstDialog;
    firstDialog.start();
    startDetached(runDropping(runNewApiRechargeDialog(&window, client)));
    QPointer<RechargeFrameDialog> dialog = window.findChild<RechargeFrameDialog *>();
    const bool pageShown =
        dialog && runUntil([&] {
            return dialog->frameView() && dialog->frameView()->viewReady()
                && dialog->frameView()->webView()->loadingState() == engine::WebViewLoadingState::navigationCompleted;
        });
    const qint64 firstDialogMs = firstDialog.elapsed();
    runFor(std::chrono::seconds(2));
    const double withEngine = residentMiB(QCoreApplication::applicationPid());
    double helpersResident = 0;
    double helpersProportional = 0;
    const std::vector<qint64> helperPids = descendants(devserver.processId());
    for (qint64 pid : helperPids) {
        helpersResident += residentMiB(pid);
        helpersProportional += proportionalMiB(pid);
    }

    std::printf(
        "start-up (from exec): main entered after %.0f ms, window shown after %.0f ms, signed in after %.0f ms\n",
        enteredMainAt * 1000, shownAt * 1000, signedInAt * 1000);
    std::printf("resident memory after sign-in, no web engine: %.1f MiB\n", withoutEngine);
    if (!pageShown) {
        std::fprintf(stderr, "the top-up page was not shown\n");
        return 1;
    }
    std::printf("first NewAPI top-up dialog until its page is shown: %lld ms\n", static_cast<long long>(firstDialogMs));
    std::printf("resident memory with the page shown: %.1f MiB in the program + %.1f MiB in %zu Chromium helper "
                "processes (their proportional share: %.1f MiB)\n",
                withEngine, helpersResident, helperPids.size(), helpersProportional);

    dialog->reject();
    client->close();
    devserver.terminate();
    devserver.waitForFinished();
    return 0;
}
