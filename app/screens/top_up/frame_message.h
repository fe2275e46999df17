#pragma once

#include "api/json.h"

#include <optional>

namespace engine {
class EncodableValue;
}

// The "source" of the messages the bridge script posts.
inline constexpr const char *frameMessageSource = "maltrove-giteeai-frame";

// A message from the page as an object: a map is taken as it is, a text is decoded as JSON and taken when
// it holds an object. Anything else, and a text that is not JSON, gives nothing.
std::optional<Json> normalizeFrameMessage(const engine::EncodableValue &value);
