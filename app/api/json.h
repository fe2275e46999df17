#pragma once

#include <nlohmann/json.hpp>

#include <memory>

// Ordered: request bodies and payloads shown to the user keep the key order they were written in.
using Json = nlohmann::ordered_json;

// Event payloads are immutable and shared between event lists.
using JsonPtr = std::shared_ptr<const Json>;
