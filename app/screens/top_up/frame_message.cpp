/*
 * Converts a web view value into JSON by visiting its variant and recursing through lists and
 * maps, so nested values keep their structure. Top-level text takes the other route and is parsed,
 * and the caller gets a result only if an object comes out.
 */
#include "screens/top_up/frame_message.h"

#include "engine/encodable_value.h"

#include <type_traits>

namespace {

Json toJson(const engine::EncodableValue &value)
{
    return std::visit(
        [](const auto &item) -> Json {
            using Item = std::decay_t<decltype(item)>;
            if constexpr (std::is_same_v<Item, std::monostate>) {
                return nullptr;
            } else if constexpr (std::is_same_v<Item, engine::EncodableBytes>) {
                return Json::binary(item);
            } else if constexpr (std::is_same_v<Item, engine::EncodableList>) {
                Json list = Json::array();
                for (const engine::EncodableValue &element : item)
                    list.push_back(toJson(element));
                return list;
            } else if constexpr (std::is_same_v<Item, engine::EncodableMap>) {
                Json map = Json::object();
                for (const auto &[key, element] : item)
                    map[key] = toJson(element);
                return map;
            } else {
                return item;
            }
        },
        value.variant());
}

} // namespace

std::optional<Json> normalizeFrameMessage(const engine::EncodableValue &value)
{
    if (value.is<engine::EncodableMap>())
        return toJson(value);
    if (const std::string *text = value.getIf<std::string>()) {
        // With exceptions turned off, malformed text gives a discarded value rather than a throw;
        // that value is not an object, so it ends in the empty result like a parsed number or
        // array.
        Json decoded = Json::parse(*text, nullptr, false);
        if (decoded.is_object())
            return decoded;
    }
    return std::nullopt;
}
