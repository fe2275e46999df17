/*
 * Installs a Qt message handler that turns each message into a line and queues it for a writer
 * thread, then passes the message on to the handler installed before. The thread takes the queue
 * in batches, masks the registered secrets and appends to a file that is rotated by size, so
 * logging threads do not wait for the disk. Running totals of lines queued and lines done let
 * flush() wait for exactly what was queued before it.
 */
#include "core/log_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Lines waiting for the writer beyond this are dropped (and counted): a flood of messages costs memory
// only up to here.
constexpr std::size_t maxQueuedLines = 10'000;

const QString fileName = QStringLiteral("maltrove.log");

char typeLetter(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return 'D';
    case QtInfoMsg:
        return 'I';
    case QtWarningMsg:
        return 'W';
    case QtCriticalMsg:
        return 'C';
    case QtFatalMsg:
        return 'F';
    }
    return '?';
}

// Guards the secrets, which are shared by the whole process. Masking happens on the writer thread,
// so a secret added while a line is still queued is masked in that line too.
std::mutex secretsMutex;
std::vector<std::string> secrets;

void maskSecrets(std::string &line)
{
    const std::lock_guard lock(secretsMutex);
    for (const std::string &secret : secrets) {
        // The search resumes behind the inserted asterisks: with the secret "abcd", "x=abcd;" is
        // hit at 2, becomes "x=***;" and is searched again from 5.
        for (std::size_t at = line.find(secret); at != std::string::npos; at = line.find(secret, at + 3))
            line.replace(at, secret.size(), "***");
    }
}

} // namespace

class LogFileWriter {
public:
    LogFileWriter(const QString &folder, qint64 maxFileBytes, int keptFiles)
        : mFolder(folder),
          mMaxFileBytes(maxFileBytes),
          mKeptFiles(std::max(keptFiles, 1))
    {
        QDir().mkpath(folder);
        // Started last, when the members that run() uses are in place; mThread is also declared
        // after them.
        mThread = std::thread([this] { run(); });
    }

    ~LogFileWriter()
    {
        {
            const std::lock_guard lock(mMutex);
            // Set under the mutex, so the writer cannot miss it between testing its condition and
            // going to sleep.
            mStopping = true;
        }
        mWake.notify_all();
        mThread.join();
    }

    QString path() const { return QDir(mFolder).filePath(fileName); }

    void enqueue(std::string line)
    {
        {
            const std::lock_guard lock(mMutex);
            // A dropped line is left out of mQueued, so flush() does not wait for it.
            if (mQueue.size() >= maxQueuedLines) {
                ++mDropped;
                return;
            }
            mQueue.push_back(std::move(line));
            ++mQueued;
        }
        mWake.notify_one();
    }

    void flush()
    {
        std::unique_lock lock(mMutex);
        // With 5 lines queued and 3 done the target is 5; lines added during the wait do not
        // prolong it.
        const std::uint64_t target = mQueued;
        mWritten.wait(lock, [&] { return mDone >= target; });
    }

private:
    void run()
    {
        std::unique_lock lock(mMutex);
        for (;;) {
            mWake.wait(lock, [this] { return mStopping || !mQueue.empty(); });
            // Stopping alone does not end the loop: lines still queued are written first.
            if (mQueue.empty() && mStopping)
                break;
            std::deque<std::string> batch;
            // Taking the whole queue at once lets the lock go while the disk is busy.
            batch.swap(mQueue);
            const std::size_t dropped = std::exchange(mDropped, 0);
            lock.unlock();
            if (dropped > 0)
                write("(" + std::to_string(dropped) + " log lines dropped: the log was written too slowly)\n");
            for (std::string &line : batch) {
                maskSecrets(line);
                write(line);
            }
            mFile.flush();
            lock.lock();
            // Counted only after the file was flushed, since this is what releases flush(). The
            // notice about dropped lines is not counted, as it was never queued.
            mDone += batch.size();
            mWritten.notify_all();
        }
        mFile.close();
    }

    void write(const std::string &line)
    {
        // With a limit of 100, a file of 90 and a line of 20 lead to a new file. An empty file
        // accepts a line of any length.
        if (!mFile.isOpen() || (mFile.size() > 0 && mFile.size() + qint64(line.size()) > mMaxFileBytes))
            reopen();
        if (mFile.isOpen())
            mFile.write(line.data(), qint64(line.size()));
    }

    // Opens the file; when it is full, moves the files along first and starts a new one.
    void reopen()
    {
        // write() comes here with the file either closed or full, so an open file means a full
        // one.
        const bool full = mFile.isOpen();
        mFile.close();
        if (full) {
            const QDir folder(mFolder);
            const auto numbered = [&](int n) { return folder.filePath(fileName + (n ? QStringLiteral(".%1").arg(n) : QString())); };
            QFile::remove(numbered(mKeptFiles - 1));
            // Goes from the highest number down, because QFile::rename does not overwrite. With 3
            // kept files, .2 is removed, .1 becomes .2 and the plain file becomes .1; with 1, the
            // plain file is just removed.
            for (int n = mKeptFiles - 2; n >= 0; --n)
                QFile::rename(numbered(n), numbered(n + 1));
        }
        mFile.setFileName(path());
        mFile.open(QIODevice::WriteOnly | QIODevice::Append);
    }

    const QString mFolder;
    const qint64 mMaxFileBytes;
    const int mKeptFiles;
    QFile mFile; // used on the writer thread only

    std::mutex mMutex;
    std::condition_variable mWake;
    std::condition_variable mWritten;
    std::deque<std::string> mQueue;
    std::size_t mDropped = 0;
    std::uint64_t mQueued = 0;
    std::uint64_t mDone = 0;
    bool mStopping = false;
    std::thread mThread;
};

namespace {

// Messages may come from any thread; the writer is taken away under this lock.
std::mutex installedMutex;
LogFileWriter *installedWriter = nullptr;
QtMessageHandler previousHandler = nullptr;

void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        const std::lock_guard lock(installedMutex);
        if (installedWriter) {
            const QString line = QStringLiteral("%1 %2 %3: %4\n")
                                     .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs))
                                     .arg(QLatin1Char(typeLetter(type)))
                                     .arg(QLatin1String(context.category ? context.category : "default"), message);
            // Still under the lock, so the LogFile destructor cannot destroy the writer during
            // this call.
            installedWriter->enqueue(line.toStdString());
        }
    }
    if (previousHandler)
        previousHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

} // namespace

LogFile::LogFile(const QString &folder, qint64 maxFileBytes, int keptFiles)
    : mWriter(std::make_unique<LogFileWriter>(folder, maxFileBytes, keptFiles))
{
    {
        const std::lock_guard lock(installedMutex);
        installedWriter = mWriter.get();
    }
    previousHandler = qInstallMessageHandler(handleMessage);
}

LogFile::~LogFile()
{
    // The handler goes first, then the pointer, then the writer: a message already inside
    // handleMessage finds either a living writer or null.
    qInstallMessageHandler(previousHandler);
    {
        const std::lock_guard lock(installedMutex);
        installedWriter = nullptr;
    }
    mWriter.reset(); // writes out the queue
}

QString LogFile::path() const
{
    return mWriter->path();
}

void LogFile::flush()
{
    mWriter->flush();
}

void LogFile::addSecret(const QString &secret)
{
    // An empty secret would match at every position and keep maskSecrets replacing without end.
    if (secret.isEmpty())
        return;
    const std::lock_guard lock(secretsMutex);
    secrets.push_back(secret.toStdString());
}

QString LogFile::defaultFolder()
{
#ifdef Q_OS_WIN
    // %LOCALAPPDATA%\Maltrove\logs, whatever the executable is called.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("Maltrove/logs"));
#else
    // The XDG base directory rule for state; Qt 6.4 has no StandardLocation for it.
    QString stateHome = qEnvironmentVariable("XDG_STATE_HOME");
    if (stateHome.isEmpty() || !QDir::isAbsolutePath(stateHome))
        stateHome = QDir::home().filePath(QStringLiteral(".local/state"));
    return QDir(stateHome).filePath(QStringLiteral("maltrove"));
#endif
}
