#pragma once

#include <coroutine>
#include <utility>

// Suspends a coroutine until a callback-style call reports its one result. `start` is given the callback
// to pass on; the result must arrive on a later event-loop turn, never inside the call itself.
template<typename Result, typename Start> class CallbackAwaiter {
public:
    explicit CallbackAwaiter(Start start) : mStart(std::move(start)) { }

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> waiting)
    {
        // The awaiter lives in the suspended coroutine's frame, so it is still there when the result comes.
        mStart([this, waiting](Result result) {
            mResult = std::move(result);
            waiting.resume();
        });
    }

    Result await_resume() { return std::move(mResult); }

private:
    Start mStart;
    Result mResult{};
};

template<typename Result, typename Start> CallbackAwaiter<Result, Start> awaitCallback(Start start)
{
    return CallbackAwaiter<Result, Start>(std::move(start));
}
