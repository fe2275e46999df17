#pragma once

#include <nlohmann/json.hpp>

namespace devserver {

// Ordered, so that answers keep the key order in which they are built.
using Json = nlohmann::ordered_json;

} // namespace devserver
