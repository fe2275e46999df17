/*
 * Reads single members out of decoded JSON, with findValue as the common lookup and integerOf as
 * the one rule for whole numbers. The readers differ in how they treat a bad value: readInt,
 * readBool and intAny throw "invalid_response", readString does so only without a fallback,
 * readOptionalText accepts absence but not a wrong type, and the unchecked readers return nullopt.
 * Pointers and references handed out point into the caller's JSON, so that value must outlive them
 * and stay unchanged.
 */
#include "api/json_readers.h"

#include "api/api_failures.h"

#include <cmath>
#include <limits>

namespace {

// Truncates a JSON number toward zero; nullopt when it does not fit in 64 bits.
std::optional<qint64> integerOf(const Json &value)
{
    // is_number_integer() is true for unsigned values too; they are excluded here because one
    // above the qint64 maximum would turn negative in this conversion.
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<qint64>();
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<quint64>();
        // 9223372036854775807 still fits; one more gives nullopt.
        if (unsignedValue > static_cast<quint64>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return static_cast<qint64>(unsignedValue);
    }
    if (value.is_number_float()) {
        // Truncation comes before the range check: 2.9 becomes 2 and -2.9 becomes -2.
        const double truncated = std::trunc(value.get<double>());
        // 2^63 itself is out of range; every double below it converts exactly.
        if (!std::isfinite(truncated) || truncated < -9223372036854775808.0 || truncated >= 9223372036854775808.0)
            return std::nullopt;
        return static_cast<qint64>(truncated);
    }
    return std::nullopt;
}

} // namespace

void throwInvalidField(std::string_view key)
{
    throw MaltroveApiException(std::nullopt, QStringLiteral("invalid_response"),
                               QStringLiteral("Maltrove 返回字段 %1 格式不正确").arg(fromUtf8(key)));
}

void throwInvalidData()
{
    throw MaltroveApiException(std::nullopt, QStringLiteral("invalid_response"),
                               QStringLiteral("Maltrove 返回的数据格式不正确"));
}

const Json *findValue(const Json &map, std::string_view key)
{
    // On a value that is not an object, find() returns end(), so the result is null rather than an
    // exception.
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &*found;
}

const std::string *findString(const Json &map, std::string_view key)
{
    const Json *value = findValue(map, key);
    return value && value->is_string() ? &value->get_ref<const std::string &>() : nullptr;
}

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Returns the error instead of throwing it, and nullopt when "error" is missing or not an object.
// A code or message that is missing or not a string takes its fallback, so a half-filled envelope
// still gives an error.
std::optional<MaltroveApiException> envelopeError(int status, const Json &envelope, const QString &codeFallback,
                                                  const QString &messageFallback)
{
    const Json &error = fieldOrNull(envelope, "error");
    if (!error.is_object())
        return std::nullopt;
    return MaltroveApiException(status, readString(error, "code", codeFallback),
                                readString(error, "message", messageFallback));
}

const Json &fieldOrNull(const Json &map, std::string_view key)
{
    // Static, so that the returned reference stays valid after the call when the key is missing.
    static const Json null;
    const Json *value = findValue(map, key);
    return value ? *value : null;
}

QString readString(const Json &map, std::string_view key, std::optional<QString> fallback)
{
    const Json *value = findValue(map, key);
    if (value && value->is_string())
        return fromUtf8(value->get_ref<const std::string &>());
    // The fallback covers a wrong type and null as well as a missing key. An empty QString still
    // counts as a fallback.
    if (fallback)
        return *std::move(fallback);
    throwInvalidField(key);
}

qint64 readInt(const Json &map, std::string_view key)
{
    const Json *value = findValue(map, key);
    if (value) {
        if (const auto integer = integerOf(*value))
            return *integer;
    }
    throwInvalidField(key);
}

bool readBool(const Json &map, std::string_view key)
{
    const Json *value = findValue(map, key);
    if (!value || !value->is_boolean())
        throwInvalidField(key);
    return value->get<bool>();
}

// Takes the first key, in the order given, whose number fits in 64 bits; one that is missing,
// mistyped or too large is passed over. The error names every key tried: "a" and "b" give "a/b".
qint64 intAny(const Json &map, std::initializer_list<std::string_view> keys)
{
    std::string joined;
    for (const std::string_view key : keys) {
        const Json *value = findValue(map, key);
        if (value && value->is_number()) {
            if (const auto integer = integerOf(*value))
                return *integer;
        }
        if (!joined.empty())
            joined += '/';
        joined += key;
    }
    throwInvalidField(joined);
}

const Json &asMap(const Json &value)
{
    if (!value.is_object())
        throwInvalidData();
    return value;
}

std::optional<QString> readOptionalText(const Json &map, std::string_view key)
{
    const Json *value = findValue(map, key);
    if (!value || value->is_null())
        return std::nullopt;
    // TypeFailure rather than throwInvalidField, so screens show their own text for it.
    if (!value->is_string())
        throw TypeFailure(QStringLiteral("field %1 is not a string").arg(fromUtf8(key)));
    return fromUtf8(value->get_ref<const std::string &>());
}

std::optional<qint64> readUncheckedInt(const Json &map, std::string_view key)
{
    const Json *value = findValue(map, key);
    // A wrong type or a number out of range looks the same to the caller as a missing key.
    return value ? integerOf(*value) : std::nullopt;
}

std::optional<double> readUncheckedDouble(const Json &map, std::string_view key)
{
    const Json *value = findValue(map, key);
    if (!value || !value->is_number())
        return std::nullopt;
    // Integers are accepted too, but beyond 2^53 a double may not hold them exactly.
    return value->get<double>();
}
