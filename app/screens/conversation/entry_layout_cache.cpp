#include "screens/conversation/entry_layout_cache.h"

EventListItem *EntryLayoutCache::obtain(std::size_t row, int version, const IsCurrent &isCurrent,
                                        const std::function<std::unique_ptr<EventListItem>()> &make)
{
    auto found = mItems.find(row);
    if (found != mItems.end()) {
        Slot &slot = found->second;
        mUse.splice(mUse.begin(), mUse, slot.use);
        if (slot.checkedVersion == version)
            return slot.item.get();
        if (!isCurrent(*slot.item)) {
            // The row changed (more text streamed into it): what did not change keeps its layout.
            std::unique_ptr<EventListItem> fresh = make();
            fresh->adoptLayoutsFrom(*slot.item);
            slot.item = std::move(fresh);
        }
        slot.checkedVersion = version;
        return slot.item.get();
    }
    mUse.push_front(row);
    Slot &slot = mItems.emplace(row, Slot{make(), mUse.begin(), version}).first->second;
    return slot.item.get();
}

const EventListItem *EntryLayoutCache::peek(std::size_t row, int version, const IsCurrent &isCurrent) const
{
    const auto found = mItems.find(row);
    if (found == mItems.end())
        return nullptr;
    const Slot &slot = found->second;
    return slot.checkedVersion == version || isCurrent(*slot.item) ? slot.item.get() : nullptr;
}

void EntryLayoutCache::trim(const std::function<bool(std::size_t row)> &inUse)
{
    while (mItems.size() > mCapacity) {
        const std::size_t oldest = mUse.back();
        // Items in use were used last; should more be in use than the bound, they all stay.
        if (inUse(oldest))
            return;
        mItems.erase(oldest);
        mUse.pop_back();
    }
}

void EntryLayoutCache::clear()
{
    mItems.clear();
    mUse.clear();
}
