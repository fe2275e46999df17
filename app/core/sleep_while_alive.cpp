#include "core/sleep_while_alive.h"

void SleepWhileAlive::await_suspend(std::coroutine_handle<> waiting)
{
    // The awaiter lives in the suspended coroutine's frame until one of the two wakes it.
    mWaiting = waiting;
    mTimer = std::make_unique<QTimer>();
    mTimer->setSingleShot(true);
    QObject::connect(mTimer.get(), &QTimer::timeout, [this] { wake(); });
    mEndWaiter = mOwner->whenEnded([this] { wake(); });
    mTimer->start(mDelay);
}

void SleepWhileAlive::wake()
{
    mTimer->stop();
    mEndWaiter.reset();
    // Last: the coroutine may run to its end and free this awaiter with its frame.
    mWaiting.resume();
}
