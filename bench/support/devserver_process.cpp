/*
 * Launches the development backend as a child process and learns its address from its standard
 * output.
 */
#include "devserver_process.h"

#include "run_task.h"

#include <QCoreApplication>
#include <QRegularExpression>

QString startDevserver(QProcess &devserver, const QString &key, const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MALTROVE_ADMIN_KEY"), key);
    devserver.setProcessEnvironment(environment);
    // Port 0 lets the system pick a free port, so the real one is known only from the output.
    devserver.start(QCoreApplication::applicationDirPath() + QStringLiteral("/maltrove-devserver"),
                    QStringList{QStringLiteral("--port"), QStringLiteral("0")} + arguments);
    QString baseUrl;
    testsupport::runUntil([&] {
        const auto found = QRegularExpression(QStringLiteral("http://127\\.0\\.0\\.1:\\d+"))
                               .match(QString::fromUtf8(devserver.readAllStandardOutput()));
        if (found.hasMatch())
            baseUrl = found.captured();
        // A process that fails to start or exits early ends the wait too, leaving baseUrl empty.
        return !baseUrl.isEmpty() || devserver.state() == QProcess::NotRunning;
    });
    return baseUrl;
}
