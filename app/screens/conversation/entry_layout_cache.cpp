#include "screens/conversation/entry_layout_cache.h"

EventListItem *EntryLayoutCache::obtain(std::size_t row, int version,
                                        const std::function<std::vector<JsonPtr>()> &members,
                                        const std::function<std::unique_ptr<EventListItem>(std::vector<JsonPtr>)> &make)
{
    auto found = mItems.find(row);
    if (found != mItems.end()) {
        Slot &slot = found->second;
        mUse.splice(mUse.begin(), mUse, slot.use);
        if (slot.checkedVersion == version)
            return slot.item.get();
        std::vector<JsonPtr> current = members();
        if (!slot.item->isFor(current)) {
            // The row changed (more text streamed into it): what did not change keeps its layout.
            std::unique_ptr<EventListItem> fresh = make(std::move(current));
            fresh->adoptLayoutsFrom(*slot.item);
            slot.item = std::move(fresh);
        }
        slot.checkedVersion = version;
        return slot.item.get();
    }
    mUse.push_front(row);
    Slot &slot = mItems.emplace(row, Slot{make(members()), mUse.begin(), version}).first->second;
    return slot.item.get();
}

const EventListItem *EntryLayoutCache::peek(std::size_t row, int version,
                                            const std::function<std::vector<JsonPtr>()> &members) const
{
    const auto found = mItems.find(row);
    if (found == mItems.end())
        return nullptr;
    const Slot &slot = found->second;
    return slot.checkedVersion == version || slot.item->isFor(members()) ? slot.item.get() : nullptr;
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
