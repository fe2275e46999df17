/*
 * Counts open streams under one mutex: enter() adds one, an Entry's destructor takes one off and
 * wakes closeAndWait(), which first sets the closed flag so that the count can then only fall.
 */
#include "open_streams.h"

namespace devserver {

OpenStreams::Entry::~Entry()
{
    mRegistry.leave();
}

std::unique_ptr<OpenStreams::Entry> OpenStreams::enter()
{
    std::lock_guard lock(mMutex);
    if (mClosed) {
        return nullptr;
    }
    ++mOpen;
    return std::make_unique<Entry>(*this);
}

void OpenStreams::leave()
{
    {
        std::lock_guard lock(mMutex);
        --mOpen;
    }
    mChanged.notify_all();
}

bool OpenStreams::closeAndWait(std::chrono::milliseconds bound)
{
    std::unique_lock lock(mMutex);
    mClosed = true;
    return mChanged.wait_for(lock, bound, [this] { return mOpen == 0; });
}

} // namespace devserver
