/*
 * Helpers shared by the engine tests: bounded event-loop turns and text printers.
 */
#include "engine_test_support.h"

#include <QCoreApplication>

void processEventsBriefly()
{
    // Several turns are needed because handling one event may queue the next.
    for (int turn = 0; turn < 5; ++turn) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }
}

void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

void PrintTo(const QStringList &texts, std::ostream *out)
{
    *out << '{';
    for (qsizetype index = 0; index < texts.size(); ++index) {
        *out << (index ? ", " : " ");
        PrintTo(texts.at(index), out);
    }
    *out << " }";
}
