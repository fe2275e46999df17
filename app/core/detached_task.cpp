/*
 * Runs a task inside a second coroutine that catches what the task throws and hands it to the
 * given handler, or else logs it as a warning.
 */
#include "core/detached_task.h"

#include "core/logging.h"

namespace {

void logUnhandledFailure(const std::exception_ptr &failure)
{
    try {
        // An exception_ptr cannot be inspected directly; throwing it again lets the catch clauses
        // find its type and text.
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        qCWarning(lcApp) << "a task started without waiting failed:" << error.what();
    } catch (...) {
        qCWarning(lcApp) << "a task started without waiting failed with an unknown failure";
    }
}

QCoro::Task<> awaitCatchingFailures(QCoro::Task<> task, FailureHandler onFailure)
{
    try {
        co_await task;
    } catch (...) {
        if (onFailure)
            onFailure(std::current_exception());
        else
            logUnhandledFailure(std::current_exception());
    }
}

} // namespace

void startDetached(QCoro::Task<> task, FailureHandler onFailure)
{
    // The returned task is dropped at once; the coroutine frame lives on until the task completes.
    awaitCatchingFailures(std::move(task), std::move(onFailure));
}
