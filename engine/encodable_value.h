#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace engine {

class EncodableValue;

using EncodableBytes = std::vector<std::uint8_t>;
using EncodableList = std::vector<EncodableValue>;
// Maps are keyed by text only: every channel of this program names its entries, and text keys keep
// lookups and comparisons trivial.
using EncodableMap = std::map<std::string, EncodableValue>;

// One value carried by a method channel: null, bool, int (64-bit), double, UTF-8 text, bytes, list or map.
// Values travel in-process, so there is no byte codec; a value is copied when it crosses the channel.
class EncodableValue {
public:
    using Variant = std::variant<std::monostate, bool, std::int64_t, double, std::string, EncodableBytes, EncodableList,
                                 EncodableMap>;

    EncodableValue() = default;
    EncodableValue(std::nullptr_t) { }
    EncodableValue(bool value) : mValue(value) { }
    // Every integer type lands in the int64 alternative (a uint64 above INT64_MAX wraps).
    template<typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    EncodableValue(T value) : mValue(static_cast<std::int64_t>(value))
    {
    }
    EncodableValue(double value) : mValue(value) { }
    // Without this overload a string literal would convert to bool.
    EncodableValue(const char *text) : mValue(std::string(text)) { }
    EncodableValue(std::string text) : mValue(std::move(text)) { }
    EncodableValue(EncodableBytes bytes) : mValue(std::move(bytes)) { }
    EncodableValue(EncodableList list) : mValue(std::move(list)) { }
    EncodableValue(EncodableMap map) : mValue(std::move(map)) { }

    bool isNull() const { return std::holds_alternative<std::monostate>(mValue); }

    template<typename T> bool is() const { return std::holds_alternative<T>(mValue); }

    // Null when the value holds another alternative.
    template<typename T> const T *getIf() const { return std::get_if<T>(&mValue); }

    const Variant &variant() const { return mValue; }

    // The text entry `key` of a map value; null when this is no map or the entry is missing or not text.
    const std::string *textEntry(const std::string &key) const;

    bool operator==(const EncodableValue &other) const;

private:
    Variant mValue;
};

} // namespace engine
