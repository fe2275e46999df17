/*
 * Installs the build tree into a temporary prefix with CMake, checks the resulting files, then
 * starts the installed launcher against a scripted local server. The install must succeed first,
 * because the launch uses the files it put there. The program is steered only through its
 * environment: the server's address, the admin key, a private home and an offscreen display.
 * Success is judged from outside, by the request that reaches the server and the log file left in
 * the home.
 */
#include "run_task.h"
#include "scripted_server.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using testsupport::runUntil;

TEST(InstalledProgramTest, InstallsInTheUsualLayoutAndTheInstalledProgramSignsIn)
{
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    QProcess install;
    install.start(
        QStringLiteral(CMAKE_COMMAND_PATH),
        {QStringLiteral("--install"), QStringLiteral(MALTROVE_BUILD_DIR), QStringLiteral("--prefix"), prefix.path()});
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();

    const QDir root(prefix.path());
    const QFileInfo launcher(root.filePath(QStringLiteral("bin/maltrove")));
    EXPECT_TRUE(launcher.isSymLink());
    for (const char *installed :
         {"lib/maltrove/maltrove", "lib/maltrove/data/libapp.so", "lib/maltrove/libmaltrove_webview.so",
          "share/applications/maltrove.desktop", "share/icons/hicolor/scalable/apps/maltrove.svg"})
        EXPECT_TRUE(QFileInfo::exists(root.filePath(QString::fromLatin1(installed)))) << installed;

    // The installed program finds its engine and application library on its own: it signs in at start.
    testsupport::ScriptedServer backend;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A home of its own: the program reads and writes its settings, its log and its web engine's data
    // there, never in the user's.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    environment.insert(QStringLiteral("HOME"), home.path());
    // These variables would override the defaults derived from HOME, so a value inherited from the
    // user's session would move the log away from the .local/state path checked at the end.
    for (const char *folder : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        environment.remove(QString::fromLatin1(folder));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), prefix.path());
    environment.insert(QStringLiteral("MALTROVE_BASE_URL"), backend.baseUrl().toString());
    environment.insert(QStringLiteral("MALTROVE_ADMIN_KEY"), QStringLiteral("installed-key"));
    program.setProcessEnvironment(environment);
    program.start(launcher.filePath(), {});
    ASSERT_TRUE(program.waitForStarted());
    const auto signedIn = [&] { return !backend.requestsTo("/api/v1/bootstrap").empty(); };
    // Also stops when the program exits, so an early crash fails at once instead of using up the
    // 60 seconds.
    runUntil([&] { return signedIn() || program.state() != QProcess::Running; }, std::chrono::seconds(60));
    // Must be read before terminate(), after which a healthy program is no longer running either.
    const bool stillRunning = program.state() == QProcess::Running;
    program.terminate();
    program.waitForFinished(10000);
    ASSERT_TRUE(signedIn()) << program.readAllStandardError().toStdString();
    EXPECT_TRUE(stillRunning);
    EXPECT_EQ(backend.requestsTo("/api/v1/bootstrap").front().header("Authorization"), "Bearer installed-key");
    // Its log went into the state folder of that home.
    EXPECT_TRUE(QFileInfo::exists(QDir(home.path()).filePath(QStringLiteral(".local/state/maltrove/maltrove.log"))));
}

} // namespace
