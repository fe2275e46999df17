#pragma once

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>

using FailureHandler = std::function<void(std::exception_ptr)>;

// Starts `task` without waiting for it. A failure that nobody awaits would otherwise vanish inside the
// coroutine machinery; here it goes to `onFailure`, or, when none is given, to the log (maltrove.app).
void startDetached(QCoro::Task<> task, FailureHandler onFailure = {});
