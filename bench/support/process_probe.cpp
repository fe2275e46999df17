/*
 * Reads process figures from text files under /proc, parsing them afresh on each call.
 */
#include "process_probe.h"

#include <QFile>
#include <QList>

#include <unistd.h>

namespace processprobe {

double processAgeSeconds()
{
    QFile stat(QStringLiteral("/proc/self/stat")), uptime(QStringLiteral("/proc/uptime"));
    if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly))
        return 0;
    // Fields after the parenthesised command name; the start time is field 22 of the whole line.
    const QByteArray line = stat.readAll();
    // The command name may itself hold spaces or ')', so the last ')' is the anchor. Skipping it
    // and the space makes index 0 field 3, hence field 22 is index 19.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const double startTicks = fields.value(19).toDouble();
    // Both terms count from boot: uptime 512.5 s less 50000 ticks at 100 per second gives 12.5 s.
    return uptime.readAll().split(' ').value(0).toDouble() - startTicks / sysconf(_SC_CLK_TCK);
}

double procEntryMiB(const QString &path, const QByteArray &name)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

double residentMiB(qint64 pid)
{
    return procEntryMiB(QStringLiteral("/proc/%1/status").arg(pid), "VmRSS:");
}

} // namespace processprobe
