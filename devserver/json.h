#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace devserver {

// Ordered, so that answers keep the key order in which they are built.
using Json = nlohmann::ordered_json;

// `value` as compact JSON text. A string that is not well-formed UTF-8 (a file name from disk, a path
// from the command line) is written with U+FFFD in place of its bad bytes rather than failing the answer.
inline std::string encodeJson(const Json &value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace devserver
