/*
 * Grows an event list by parking each previous last entry in chunked storage that copies of the
 * list share. The newest entry stays in the list object, so replacing it leaves the copies
 * unchanged.
 */
#include "session/session_event_list.h"

#include <algorithm>

#include <QtGlobal>

SessionEventList::SessionEventList(std::initializer_list<SessionEventItem> items)
{
    for (const SessionEventItem &item : items)
        push_back(item);
}

void SessionEventList::push_back(SessionEventItem item)
{
    if (mLast) {
        if (!mStorage || mStorage->size() != mPrefixSize) {
            // Another list already grew the shared storage past our entries (or there is none yet):
            // continue in a storage of our own.
            auto own = std::make_shared<Storage>();
            // With no storage yet the prefix is 0, so the null pointer is not read. If two copies
            // hold 3 entries, the first append grows the storage to 3; the second sees 3 against
            // its prefix of 2 and copies those 2.
            for (std::size_t i = 0; i < mPrefixSize; ++i)
                own->push_back(mStorage->at(i));
            mStorage = std::move(own);
        }
        mStorage->push_back(std::move(*mLast));
        ++mPrefixSize;
    }
    mLast = std::move(item);
}

void SessionEventList::Storage::push_back(SessionEventItem item)
{
    if (mSize == mChunks.size() * chunkSize) {
        mChunks.emplace_back();
        // Reserving all 128 slots keeps entries in place.
        mChunks.back().reserve(chunkSize);
    }
    mChunks.back().push_back(std::move(item));
    ++mSize;
}

void SessionEventList::replaceLast(SessionEventItem item)
{
    Q_ASSERT(mLast);
    mLast = std::move(item);
}

const SessionEventListPtr &emptySessionEventList()
{
    static const SessionEventListPtr empty = std::make_shared<const SessionEventList>();
    return empty;
}

bool sameSessionEvent(const SessionEventItem &a, const SessionEventItem &b)
{
    return a.sessionId == b.sessionId && a.seq == b.seq && a.executionId == b.executionId && a.kind == b.kind
        && (a.payload == b.payload || a.payloadValue() == b.payloadValue());
}

bool operator==(const SessionEventList &a, const SessionEventList &b)
{
    // Sizes go first: `std::equal` does not check where `b` ends.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameSessionEvent);
}
