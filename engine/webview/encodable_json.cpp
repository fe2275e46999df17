/*
 * Walks a JSON value recursively, turning arrays and objects into lists and maps and deciding for
 * each number whether it becomes an integer or a double. Null and undefined both end as the null
 * value.
 */
#include "engine/webview/encodable_json.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>

namespace engine {
namespace {

// JavaScript's Number.MAX_SAFE_INTEGER, 2^53 - 1: beyond it a double no longer tells neighbours apart.
constexpr double largestSafeInteger = 9007199254740991.0;

EncodableValue numberValue(double number)
{
    // 3.0 becomes integer 3 and 2.5 stays a double; 1e300 has no fraction but exceeds the limit,
    // which also keeps the cast within int64 range.
    if (std::trunc(number) == number && std::fabs(number) <= largestSafeInteger)
        return static_cast<std::int64_t>(number);
    return number;
}

} // namespace

EncodableValue toEncodableValue(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        return numberValue(value.toDouble());
    case QJsonValue::String:
        return value.toString().toStdString();
    case QJsonValue::Array: {
        EncodableList list;
        for (const QJsonValue &item : value.toArray())
            list.push_back(toEncodableValue(item));
        return list;
    }
    case QJsonValue::Object: {
        EncodableMap map;
        // Kept in a local because toObject() returns by value, and begin() and end() must come
        // from the same object.
        const QJsonObject object = value.toObject();
        for (auto entry = object.begin(); entry != object.end(); ++entry)
            map.emplace(entry.key().toStdString(), toEncodableValue(entry.value()));
        return map;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return nullptr;
}

} // namespace engine
