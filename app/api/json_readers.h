#pragma once

#include "api/api_failures.h"
#include "api/json.h"

#include <QString>

#include <initializer_list>
#include <optional>
#include <string_view>

// Typed readers with which every record is decoded from a string-keyed JSON object. A value they cannot
// accept raises MaltroveApiException("invalid_response", "Maltrove 返回字段 <key> 格式不正确") without status.

// A JSON string (the empty string included). Absent, null or another type: `fallback` when given, else the error.
QString readString(const Json &map, std::string_view key, std::optional<QString> fallback = std::nullopt);

// Any JSON number, as an integer truncated toward zero. A number outside the 64-bit range is refused too.
qint64 readInt(const Json &map, std::string_view key);

// Exactly true or false.
bool readBool(const Json &map, std::string_view key);

// The first of `keys` whose value is a number; the error names all keys joined by "/".
qint64 intAny(const Json &map, std::initializer_list<std::string_view> keys);

// The JSON object itself; anything else raises "invalid_response" / "Maltrove 返回的数据格式不正确".
const Json &asMap(const Json &value);

// An optional text field: absent, null or a string; any other value is a TypeFailure, not a
// MaltroveApiException.
std::optional<QString> readOptionalText(const Json &map, std::string_view key);

// An "unchecked number": converted when the value is a JSON number, otherwise absent; never fails.
std::optional<qint64> readUncheckedInt(const Json &map, std::string_view key);
std::optional<double> readUncheckedDouble(const Json &map, std::string_view key);

// The value under `key`, or nullptr when absent or when `map` is not an object.
const Json *findValue(const Json &map, std::string_view key);

// The string under `key`, or nullptr when it is absent or anything else, or `map` is not an object.
const std::string *findString(const Json &map, std::string_view key);

// UTF-8 bytes as a QString.
QString fromUtf8(std::string_view text);

// The backend's error envelope {"error": {"code", "message"}} as an exception, each text falling back when
// it is not a string; none when `envelope` holds no error object.
std::optional<MaltroveApiException> envelopeError(int status, const Json &envelope, const QString &codeFallback,
                                                  const QString &messageFallback);

// The value under `key`, or a JSON null when absent.
const Json &fieldOrNull(const Json &map, std::string_view key);

// The error raised by the readers for `key`.
[[noreturn]] void throwInvalidField(std::string_view key);
[[noreturn]] void throwInvalidData();
