#pragma once

#include "screens/conversation/event_list_item.h"

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <unordered_map>

// The laid-out entries of a list, the most recently used ones kept up to a bound, keyed by row.
//
// Our own LRU rather than QCache: QCache evicts inside insert(), which would free entries that are on
// screen and still referenced by the frame being arranged, and it cannot replace an item by a newer one
// that takes over its block layouts. Here eviction happens only in trim(), which spares what the caller
// says is in use.
class EntryLayoutCache {
public:
    explicit EntryLayoutCache(std::size_t capacity) : mCapacity(capacity) { }

    using IsCurrent = std::function<bool(const EventListItem &)>;
    // The item of `row` for the list of `version`. An item last confirmed for this version is taken as
    // it is; an older one is checked with `isCurrent` (the row's events and rendering) and, when the row
    // changed, replaced by `make()`, which takes over the layouts of its unchanged blocks.
    EventListItem *obtain(std::size_t row, int version, const IsCurrent &isCurrent,
                          const std::function<std::unique_ptr<EventListItem>()> &make);
    // The item held for `row` if it is still current, without counting as a use.
    const EventListItem *peek(std::size_t row, int version, const IsCurrent &isCurrent) const;

    // Drops the least recently used items past the bound, never one for which `inUse` holds.
    void trim(const std::function<bool(std::size_t row)> &inUse);
    void clear();
    std::size_t size() const { return mItems.size(); }
    template<typename Visit> void forEach(Visit visit)
    {
        for (auto &[row, slot] : mItems)
            visit(row, *slot.item);
    }

private:
    struct Slot {
        std::unique_ptr<EventListItem> item;
        std::list<std::size_t>::iterator use;
        int checkedVersion; // the list the item was last found to match
    };

    const std::size_t mCapacity;
    std::unordered_map<std::size_t, Slot> mItems;
    std::list<std::size_t> mUse; // rows held, most recently used first
};
