#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "engine_test_support.h"

#include <gtest/gtest.h>

namespace {

// Runs a copy of the real program from `folder`, so that it looks for data/libapp.so there.
struct ProgramRun {
    int exitCode = -1;
    QString standardOutput;
    QString standardError;
};

ProgramRun runProgramIn(const QString &folder, const QStringList &arguments)
{
    const QString program = QDir(folder).filePath(QStringLiteral("maltrove"));
    EXPECT_TRUE(QFile::copy(QStringLiteral(MALTROVE_PROGRAM), program));

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Without a runtime folder Qt warns on stderr, which would hide whether the program printed one line.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

TEST(ProgramTest, MissingApplicationLibraryExitsWithOneAndOneLine)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const ProgramRun run = runProgramIn(folder.path(), {});

    EXPECT_EQ(run.exitCode, 1);
    const QString expected = QStringLiteral("Maltrove: cannot create the window: application library not found: ")
        + QDir(folder.path()).filePath(QStringLiteral("data/libapp.so"));
    EXPECT_EQ(run.standardError.split(QLatin1Char('\n'), Qt::SkipEmptyParts), QStringList{expected});
}

TEST(ProgramTest, ShowsTheApplicationPassesArgumentsAndExitsWithZeroWhenClosed)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("data")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(FAKE_APP_LIBRARY), folder.filePath(QStringLiteral("data/libapp.so"))));

    const ProgramRun run =
        runProgramIn(folder.path(), {QStringLiteral("--print-and-close"), QStringLiteral("参数 two")});

    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    EXPECT_EQ(run.standardOutput, QStringLiteral("arguments: --print-and-close|参数 two\n"));
}

} // namespace
