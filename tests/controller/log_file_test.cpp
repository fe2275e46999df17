// The log file: where it goes, how it turns over, and what never goes into it.
#include "controller_backends.h"
#include "controller_test_access.h"
#include "run_task.h"

#include "core/log_file.h"
#include "core/logging.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace controllertest;
using testsupport::runTask;
using testsupport::runUntil;

namespace {

// Everything in the folder's log files, oldest first.
QByteArray logText(const QString &folder)
{
    QByteArray text;
    // The higher the suffix, the older the file, so this order makes the joined text run forward
    // in time and its end is the latest line.
    for (const char *name : {"maltrove.log.2", "maltrove.log.1", "maltrove.log"}) {
        QFile file(QDir(folder).filePath(QString::fromLatin1(name)));
        // A file that does not exist fails to open and adds nothing, so a log that has not turned
        // over yet reads just as well.
        if (file.open(QIODevice::ReadOnly))
            text += file.readAll();
    }
    return text;
}

// Debug lines too, as QT_LOGGING_RULES="maltrove.*.debug=true" would give them; the default rules after.
class VerboseLogging {
public:
    VerboseLogging() { QLoggingCategory::setFilterRules(QStringLiteral("maltrove.*.debug=true")); }
    ~VerboseLogging() { QLoggingCategory::setFilterRules(QString()); }
};

TEST(LogFile, GoesToTheStateFolderAndTurnsOverKeepingThreeFiles)
{
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", state.path().toUtf8());
    EXPECT_EQ(LogFile::defaultFolder(), QDir(state.path()).filePath(QStringLiteral("maltrove")));
    qunsetenv("XDG_STATE_HOME");
    EXPECT_EQ(LogFile::defaultFolder(), QDir::home().filePath(QStringLiteral(".local/state/maltrove")));

    // The folder is passed explicitly from here on, so the log lands in the temporary directory
    // although the variable is unset again.
    const QString folder = QDir(state.path()).filePath(QStringLiteral("maltrove"));
    {
        // At most 1000 bytes a file and three files: the hundred lines have to overflow all of
        // them for the first to be dropped. The block ends the log before its folder is listed.
        LogFile log(folder, 1000, 3);
        for (int line = 0; line < 100; ++line)
            qCWarning(lcApp) << "line" << line;
        log.flush();
        EXPECT_EQ(log.path(), QDir(folder).filePath(QStringLiteral("maltrove.log")));
    }
    const QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files, (QStringList{QStringLiteral("maltrove.log"), QStringLiteral("maltrove.log.1"),
                                  QStringLiteral("maltrove.log.2")}));
    for (const QString &name : files)
        EXPECT_LE(QFileInfo(QDir(folder).filePath(name)).size(), 1000) << name.toStdString();
    const QByteArray text = logText(folder);
    // Compares the end only, which leaves open what a line carries before its level letter.
    EXPECT_TRUE(text.endsWith("W maltrove.app: line 99\n")) << text.right(200).toStdString();
    EXPECT_FALSE(text.contains("line 0\n")) << "the oldest lines are gone with the oldest file";
}

// Whatever is logged, with every category on: the admin key and what the user wrote never reach the file.
TEST(LogFile, HoldsNeitherTheAdminKeyNorPromptsAfterASignInAndAPrompt)
{
    QTemporaryDir folder;
    devserver::Options options = Devserver::defaultOptions();
    options.adminKey = "admin-key-that-must-stay-secret";
    Devserver devserver(options);
    const QString project = devserver.makeProject(QStringLiteral("logged"));
    // The session is made directly in the backend before the log exists, so the file covers just
    // the sign-in and the prompt.
    const devserver::Outcome created = devserver.backend().createSession(
        Json{{"request_id", "logged-session"}, {"project_path", project.toStdString()}});
    ASSERT_TRUE(created.isOk());
    const QString sessionId = QString::fromStdString(created.data["session_id"].get<std::string>());
    // The ASCII tail is searched for separately below, which finds the prompt even if the Chinese
    // part were logged in an escaped form.
    const QString prompt = QStringLiteral("提示词里的秘密 prompt-text-7f3a");

    // Has to be on before the sign-in, or the debug lines checked below would be filtered out.
    const VerboseLogging verbose;
    LogFile log(folder.path());
    {
        MaltroveAppState state;
        devserver.signIn(state);
        state.promptControllerForSession(sessionId)->setText(prompt);
        runTask(state.sendPromptForSession(sessionId));
        // Three ends are awaited in turn: the controller's send, the backend's run, and the
        // session's stream subscription. Stopping earlier could miss lines that are logged late,
        // and those count for the secrets too.
        ASSERT_TRUE(runUntil([&] { return !state.isSendingPrompt(sessionId); }));
        ASSERT_TRUE(devserver.backend().waitUntilIdle(sessionId.toStdString(), std::chrono::seconds(30)));
        ASSERT_TRUE(runUntil([&] { return !arrange(state).runtimeFor(sessionId).subscription; }));
        release(state);
    }
    // The log is still alive here, unlike in the other tests, so its lines are flushed before the
    // file is read.
    log.flush();

    const QByteArray text = logText(folder.path());
    // The file saw the whole flow, so its silence on the secrets means something.
    EXPECT_TRUE(text.contains("maltrove.controller: signed in to")) << text.toStdString();
    EXPECT_TRUE(text.contains("/executions answered 200")) << text.toStdString();
    EXPECT_TRUE(text.contains("maltrove.stream:")) << text.toStdString();
    EXPECT_FALSE(text.contains(options.adminKey.c_str()));
    // A masked key would pass the check above, but it would leave this mark.
    EXPECT_FALSE(text.contains("***")) << "nothing even tried to log the key";
    EXPECT_FALSE(text.contains(prompt.toUtf8()));
    EXPECT_FALSE(text.contains("prompt-text-7f3a"));
}

TEST(LogFile, MasksARegisteredSecretWhereverItAppears)
{
    QTemporaryDir folder;
    // Registration is static and comes before the log is built, so it belongs to no single log
    // object.
    LogFile::addSecret(QStringLiteral("s3cret-value"));
    {
        LogFile log(folder.path());
        // The value appears twice, to show that each occurrence is replaced and not just the
        // first.
        qCWarning(lcApi) << "a message that should never hold s3cret-value, twice: s3cret-value";
    }
    const QByteArray text = logText(folder.path());
    EXPECT_TRUE(text.contains("should never hold ***, twice: ***")) << text.toStdString();
    // Searches for a part of the value, so a half-masked one would fail as well.
    EXPECT_FALSE(text.contains("s3cret"));
}

} // namespace
