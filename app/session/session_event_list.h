#pragma once

#include "api/session_event_item.h"

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

// A list of session events built for streaming: appending one event, or replacing the last entry, costs
// the same whatever the length, and copies of a list share their entries instead of copying them.
//
// Entries 0..n-2 live in a storage shared by all lists derived from one another; the last entry is held
// by the list object itself, so that merging into it (the common case while text streams in) never
// touches the shared part. Appending moves the previous last entry into the storage: in place when this
// list is the one that reached the storage's end, otherwise (an older list being extended a second time)
// into a fresh copy of its own entries, once.
//
// The storage grows in fixed-size chunks: growing it never moves existing entries, so a reference taken
// from an older list stays valid while that list lives, whatever newer lists append.
//
// A value of this type is the growable list that the compaction rules append to. Lists held in state are
// shared as `SessionEventListPtr` and are never changed again; a new object is the sign of new content.
class SessionEventList {
public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = SessionEventItem;
        using difference_type = std::ptrdiff_t;
        using pointer = const SessionEventItem *;
        using reference = const SessionEventItem &;

        const_iterator() = default;
        const_iterator(const SessionEventList *list, std::size_t index) : mList(list), mIndex(index) { }

        reference operator*() const { return (*mList)[mIndex]; }
        pointer operator->() const { return &(*mList)[mIndex]; }
        reference operator[](difference_type offset) const { return (*mList)[mIndex + offset]; }
        const_iterator &operator++()
        {
            ++mIndex;
            return *this;
        }
        const_iterator operator++(int)
        {
            auto copy = *this;
            ++mIndex;
            return copy;
        }
        const_iterator &operator--()
        {
            --mIndex;
            return *this;
        }
        const_iterator operator--(int)
        {
            auto copy = *this;
            --mIndex;
            return copy;
        }
        const_iterator &operator+=(difference_type offset)
        {
            mIndex += offset;
            return *this;
        }
        const_iterator &operator-=(difference_type offset)
        {
            mIndex -= offset;
            return *this;
        }
        friend const_iterator operator+(const_iterator it, difference_type offset) { return it += offset; }
        friend const_iterator operator+(difference_type offset, const_iterator it) { return it += offset; }
        friend const_iterator operator-(const_iterator it, difference_type offset) { return it -= offset; }
        friend difference_type operator-(const const_iterator &a, const const_iterator &b)
        {
            return static_cast<difference_type>(a.mIndex) - static_cast<difference_type>(b.mIndex);
        }
        friend bool operator==(const const_iterator &a, const const_iterator &b) { return a.mIndex == b.mIndex; }
        friend auto operator<=>(const const_iterator &a, const const_iterator &b) { return a.mIndex <=> b.mIndex; }

    private:
        const SessionEventList *mList = nullptr;
        std::size_t mIndex = 0;
    };
    using iterator = const_iterator;
    using value_type = SessionEventItem;
    using size_type = std::size_t;

    SessionEventList() = default;
    SessionEventList(std::initializer_list<SessionEventItem> items);

    std::size_t size() const { return mPrefixSize + (mLast ? 1 : 0); }
    bool empty() const { return !mLast; }
    const SessionEventItem &operator[](std::size_t index) const
    {
        return index < mPrefixSize ? mStorage->at(index) : *mLast;
    }
    const SessionEventItem &back() const { return *mLast; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    void push_back(SessionEventItem item);
    // Precondition: not empty.
    void replaceLast(SessionEventItem item);

private:
    // Append-only entries in chunks that are never reallocated.
    class Storage {
    public:
        static constexpr std::size_t chunkBits = 7;
        static constexpr std::size_t chunkSize = std::size_t(1) << chunkBits;

        std::size_t size() const { return mSize; }
        const SessionEventItem &at(std::size_t index) const
        {
            return mChunks[index >> chunkBits][index & (chunkSize - 1)];
        }
        void push_back(SessionEventItem item);

    private:
        std::vector<std::vector<SessionEventItem>> mChunks;
        std::size_t mSize = 0;
    };

    std::shared_ptr<Storage> mStorage;
    std::size_t mPrefixSize = 0; // entries taken from mStorage; all but the last
    std::optional<SessionEventItem> mLast;
};

using SessionEventListPtr = std::shared_ptr<const SessionEventList>;

// The one shared empty list, so that "no events" needs no allocation and never a null pointer.
const SessionEventListPtr &emptySessionEventList();

// Value equality of events: every field, the payloads compared as JSON values.
bool sameSessionEvent(const SessionEventItem &a, const SessionEventItem &b);
bool operator==(const SessionEventList &a, const SessionEventList &b);
