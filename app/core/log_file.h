#pragma once

#include <QString>

#include <memory>

class LogFileWriter;

// The program's log file: while an instance lives, every Qt log message that is enabled (see
// core/logging.h) is also appended, one line each, to "maltrove.log" in its folder. At `maxFileBytes` the
// file moves to "maltrove.log.1" (and that one to ".2", and so on), keeping `keptFiles` files in all.
//
// Messages are handed to a writer thread, so a slow disk never holds up the thread that logs; when the
// writer falls far behind, further lines are dropped and a line says how many. Registered secrets are
// replaced by "***" wherever they appear, a last guard on top of never logging them.
class LogFile {
public:
    explicit LogFile(const QString &folder, qint64 maxFileBytes = 1 << 20, int keptFiles = 3);
    // Writes out what is still queued and gives the log messages back to the handler that had them before.
    ~LogFile();
    LogFile(const LogFile &) = delete;
    LogFile &operator=(const LogFile &) = delete;

    // The file being written.
    QString path() const;
    // Waits until every message logged so far is in the file.
    void flush();

    // Masks `secret` in every line written from now on, in the file of whichever LogFile is installed.
    static void addSecret(const QString &secret);

    // The usual folder: "maltrove" in the user's state folder ($XDG_STATE_HOME, by default
    // ~/.local/state) on Linux; %LOCALAPPDATA%\Maltrove\logs on Windows.
    static QString defaultFolder();

private:
    std::unique_ptr<LogFileWriter> mWriter;
};
