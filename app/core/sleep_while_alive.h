#pragma once

#include "core/lifetime.h"

#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>

// `co_await SleepWhileAlive(owner, delay)` waits `delay`, or only until `owner` ends when that comes first.
// A coroutine pausing between attempts then ends with its owner and lets go of what its frame holds (a
// client, a connection) at once, instead of a whole pause later, or never when the process ends meanwhile.
// After it the coroutine checks its AliveToken as after any wait.
class SleepWhileAlive {
public:
    SleepWhileAlive(Lifetime &owner, std::chrono::milliseconds delay) : mOwner(&owner), mDelay(delay) { }

    bool await_ready() const noexcept { return !mOwner->isAlive(); }
    void await_suspend(std::coroutine_handle<> waiting);
    void await_resume() const noexcept { }

private:
    void wake();

    Lifetime *mOwner;
    std::chrono::milliseconds mDelay;
    std::coroutine_handle<> mWaiting;
    std::unique_ptr<QTimer> mTimer;
    Lifetime::EndWaiter mEndWaiter;
};
