/*
 * Looks inside a channel value without converting between its alternatives.
 */
#include "engine/encodable_value.h"

namespace engine {

const std::string *EncodableValue::textEntry(const std::string &key) const
{
    const auto *map = getIf<EncodableMap>();
    if (!map)
        return nullptr;
    const auto found = map->find(key);
    return found == map->end() ? nullptr : found->second.getIf<std::string>();
}

bool EncodableValue::operator==(const EncodableValue &other) const
{
    // The alternative counts too: integer 1 and double 1.0 are unequal.
    return mValue == other.mValue;
}

} // namespace engine
