// scripts/run started without a backend: it starts the development backend and the window, and a signal
// that stops the script stops both. The window is a stand-in that records itself and waits; the build
// step is a stand-in too, so only the script's own process handling runs.
#include "run_task.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <cerrno>
#include <csignal>

namespace {

using testsupport::runUntil;

// A failed open ends only this helper, because ASSERT_TRUE returns from the function it stands in;
// the caller goes on, with the test already marked as failed.
void writeExecutable(const QString &path, const QByteArray &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

bool processRuns(pid_t pid)
{
    // Signal 0 delivers nothing and only asks whether the process exists. ESRCH is the one error
    // that means it does not; EPERM, for instance, comes from a process that exists but belongs to
    // someone else.
    if (::kill(pid, 0) != 0)
        return errno != ESRCH;
    // A finished process not yet reaped by its new parent still answers; it no longer runs.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // The state letter follows the name in parentheses, as in "123 (sleep) Z 1". A stat file that
    // cannot be opened counts as running, so a polling caller simply asks again.
    return !stat.open(QIODevice::ReadOnly) || !stat.readAll().contains(") Z ");
}

bool backendAnswers(const QUrl &base)
{
    httplib::Client client(base.host().toStdString(), base.port());
    client.set_connection_timeout(std::chrono::seconds(5));
    // The result is true as soon as a response arrives, whatever its status code; a refused
    // connection or a timeout gives false.
    return static_cast<bool>(client.Get("/api/v1/bootstrap"));
}

// The parameter is the number of the signal to send. The folder is declared before the script's
// process, so it is removed only after the process object is gone.
class RunScriptTest : public testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mFolder.isValid());
        const QDir folder(mFolder.path());
        ASSERT_TRUE(folder.mkpath(QStringLiteral("build")) && folder.mkpath(QStringLiteral("bin")));
        // Opening for writing is enough to create the empty file; the temporary QFile closes it at
        // the end of the statement.
        QFile(folder.filePath(QStringLiteral("build/build.ninja"))).open(QIODevice::WriteOnly);
        ASSERT_TRUE(QFile::link(QStringLiteral(MALTROVE_DEVSERVER),
                                folder.filePath(QStringLiteral("build/maltrove-devserver"))));
        writeExecutable(folder.filePath(QStringLiteral("bin/cmake")), "#!/bin/sh\nexit 0\n");
        // The address is written before the pid, so a test that has seen the pid file can read the
        // address. exec lets sleep take over the shell's pid, which makes the recorded pid that of
        // the waiting process itself.
        writeExecutable(folder.filePath(QStringLiteral("build/maltrove")),
                        "#!/bin/sh\n"
                        "printf '%s' \"$MALTROVE_BASE_URL\" > \"$WINDOW_RECORD.url\"\n"
                        "echo $$ > \"$WINDOW_RECORD.pid\"\n"
                        "exec sleep 600\n");
        mWindowRecord = folder.filePath(QStringLiteral("window"));
    }

    // This also runs after a failed assertion, when the pid may still be 0. The check matters
    // because kill with pid 0 would signal the test's own process group.
    void TearDown() override
    {
        // A window the script left behind must not outlive the test.
        if (mWindowPid > 0 && processRuns(mWindowPid))
            ::kill(mWindowPid, SIGKILL);
        // A script still running is asked to end first, so that its own trap stops its backend.
        if (mScript.state() != QProcess::NotRunning) {
            mScript.terminate();
            if (!mScript.waitForFinished(10000))
                mScript.kill();
            mScript.waitForFinished();
        }
    }

    void startScript()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("MALTROVE_BASE_URL"));
        environment.remove(QStringLiteral("MALTROVE_ADMIN_KEY"));
        environment.insert(QStringLiteral("MALTROVE_BUILD_DIR"),
                           QDir(mFolder.path()).filePath(QStringLiteral("build")));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), QDir(mFolder.path()).filePath(QStringLiteral("state")));
        environment.insert(QStringLiteral("WINDOW_RECORD"), mWindowRecord);
        environment.insert(QStringLiteral("PATH"),
                           QDir(mFolder.path()).filePath(QStringLiteral("bin")) + u':'
                               + environment.value(QStringLiteral("PATH")));
        mScript.setProcessEnvironment(environment);
        mScript.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        mScript.start(QStringLiteral("bash"), {QStringLiteral(MALTROVE_RUN_SCRIPT)});
    }

    QTemporaryDir mFolder;
    QString mWindowRecord;
    QProcess mScript;
    pid_t mWindowPid = 0;
};

// The signal goes to the script's process alone, not to its group, so the test itself never stops
// the window or the backend.
TEST_P(RunScriptTest, ASignalEndsTheWindowAndTheBackend)
{
    startScript();
    ASSERT_TRUE(runUntil([&] { return QFile::exists(mWindowRecord + QStringLiteral(".pid")); }))
        << "the window never started";
    QFile pidFile(mWindowRecord + QStringLiteral(".pid"));
    QFile urlFile(mWindowRecord + QStringLiteral(".url"));
    // The shell creates the pid file before echo fills it. An empty read converts to 0, and the
    // file is opened again on the next poll.
    ASSERT_TRUE(runUntil([&] {
        pidFile.open(QIODevice::ReadOnly);
        mWindowPid = pidFile.readAll().trimmed().toInt();
        pidFile.close();
        return mWindowPid > 0;
    }));
    ASSERT_TRUE(urlFile.open(QIODevice::ReadOnly));
    const QUrl backend(QString::fromUtf8(urlFile.readAll()));
    ASSERT_TRUE(backendAnswers(backend)) << "the window was given a backend that does not answer";

    ASSERT_EQ(::kill(static_cast<pid_t>(mScript.processId()), GetParam()), 0);
    ASSERT_TRUE(runUntil([&] { return mScript.state() == QProcess::NotRunning; })) << "the script did not end";
    // Qt reports CrashExit for a process ended by a signal; a script that caught the signal and
    // called exit would give NormalExit.
    EXPECT_EQ(mScript.exitStatus(), QProcess::CrashExit) << "the script ends by the signal it was sent";
    EXPECT_TRUE(runUntil([&] { return !processRuns(mWindowPid); })) << "the window is still running";
    EXPECT_FALSE(backendAnswers(backend)) << "the backend is still running";
}

INSTANTIATE_TEST_SUITE_P(Signals, RunScriptTest, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int> &info) {
                             return std::string(info.param == SIGINT ? "INT" : info.param == SIGTERM ? "TERM" : "HUP");
                         });

} // namespace
