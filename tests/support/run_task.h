#pragma once

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace testsupport {

using namespace std::chrono_literals;

// Generous bound after which a wait counts as hung; a guard against deadlocks, not a speed check.
inline constexpr std::chrono::milliseconds hangBound = 30s;

// Runs the event loop until `condition` holds; false when `bound` passed first.
bool runUntil(const std::function<bool()> &condition, std::chrono::milliseconds bound = hangBound);

// Runs the event loop for `duration`.
void runFor(std::chrono::milliseconds duration);

namespace detail {

template<typename T> struct TaskOutcome {
    bool done = false;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr failure;
};

template<typename T> QCoro::Task<> awaitInto(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> outcome)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await task;
        else
            outcome->value = co_await task;
    } catch (...) {
        outcome->failure = std::current_exception();
    }
    outcome->done = true;
}

} // namespace detail

// Runs the event loop until `task` completes; returns its value or rethrows its failure.
template<typename T> T runTask(QCoro::Task<T> task, std::chrono::milliseconds bound = hangBound)
{
    auto outcome = std::make_shared<detail::TaskOutcome<T>>();
    // The coroutine shares the outcome, so a task abandoned after a hung wait still writes somewhere valid.
    detail::awaitInto(std::move(task), outcome);
    if (!runUntil([outcome] { return outcome->done; }, bound))
        throw std::runtime_error("task did not finish in time");
    if (outcome->failure)
        std::rethrow_exception(outcome->failure);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome->value);
}

} // namespace testsupport
