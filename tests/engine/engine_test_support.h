#pragma once

#include <QString>
#include <QStringList>

#include <ostream>

// Runs a few event-loop turns, for checks that something queued did NOT happen.
void processEventsBriefly();

// Readable Qt texts in failure messages.
void PrintTo(const QString &text, std::ostream *out);
void PrintTo(const QStringList &texts, std::ostream *out);
