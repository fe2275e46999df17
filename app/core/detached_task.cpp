#include "core/detached_task.h"

namespace {

QCoro::Task<> awaitCatchingFailures(QCoro::Task<> task, FailureHandler onFailure)
{
    try {
        co_await task;
    } catch (...) {
        if (onFailure)
            onFailure(std::current_exception());
    }
}

} // namespace

void startDetached(QCoro::Task<> task, FailureHandler onFailure)
{
    // The returned task is dropped at once; the coroutine frame lives on until the task completes.
    awaitCatchingFailures(std::move(task), std::move(onFailure));
}
