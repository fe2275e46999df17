#pragma once

#include <QByteArray>
#include <QString>

// What a benchmark reads about a process from /proc.
namespace processprobe {

// Seconds since this process was started (exec), from the kernel's clock ticks.
double processAgeSeconds();

// A "Name:   N kB" entry of a /proc file, in MiB; 0 when it cannot be read.
double procEntryMiB(const QString &path, const QByteArray &name);

// Resident memory of a process, in MiB.
double residentMiB(qint64 pid);

} // namespace processprobe
