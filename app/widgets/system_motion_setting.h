#pragma once

#include <optional>

std::optional<bool> systemAnimationsEnabled(); // the desktop's animation switch when the platform exposes one
