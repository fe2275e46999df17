#pragma once

#include "options.h"

#include <functional>
#include <mutex>

namespace devserver {

// The faults in force, changed while the server runs: read by every request and, before each write,
// by every open stream. Thread-safe.
class LiveFaults {
public:
    explicit LiveFaults(FaultOptions faults) : mFaults(std::move(faults)) { }

    FaultOptions current() const
    {
        std::lock_guard lock(mMutex);
        return mFaults;
    }
    void set(const FaultOptions &faults)
    {
        std::lock_guard lock(mMutex);
        mFaults = faults;
    }
    // Changes some fields at once, leaving those that another thread changed meanwhile alone.
    void change(const std::function<void(FaultOptions &)> &edit)
    {
        std::lock_guard lock(mMutex);
        edit(mFaults);
    }

private:
    mutable std::mutex mMutex;
    FaultOptions mFaults;
};

} // namespace devserver
