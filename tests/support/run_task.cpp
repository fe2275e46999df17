#include "run_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace testsupport {

bool runUntil(const std::function<bool()> &condition, std::chrono::milliseconds bound)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // A ticking timer keeps the blocking wait below from sleeping past the bound.
    QTimer ticker;
    ticker.start(5);
    while (!condition()) {
        if (elapsed.elapsed() > bound.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void runFor(std::chrono::milliseconds duration)
{
    QElapsedTimer elapsed;
    elapsed.start();
    runUntil([&] { return elapsed.elapsed() >= duration.count(); }, duration + 1s);
}

} // namespace testsupport
