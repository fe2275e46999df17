#pragma once

#include "engine/encodable_value.h"

class QJsonValue;

namespace engine {

// A decoded JSON value as a channel value. JSON has one number type; a number with no fraction within
// JavaScript's safe integers (±(2^53 - 1)) becomes an integer, any other a double.
EncodableValue toEncodableValue(const QJsonValue &value);

} // namespace engine
