#pragma once

#include <optional>

// Whether the desktop lets applications animate: false when the user asked for reduced motion. One
// implementation per platform; none when the platform gives no answer, and the caller then animates.
std::optional<bool> systemAnimationsEnabled();
