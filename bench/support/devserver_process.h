#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Starts maltrove-devserver (beside this program) in `devserver` with the admin key `key` and `arguments`
// on an ephemeral port, and waits until it prints its address: that address, or empty when it did not
// start.
QString startDevserver(QProcess &devserver, const QString &key, const QStringList &arguments);
