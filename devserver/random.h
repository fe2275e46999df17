#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace devserver {

// Hex text of `bytes` bytes from the system's secure random source.
std::string randomHex(std::size_t bytes);

// URL-safe Base64 (no padding) of `bytes` secure random bytes; used for generated admin keys.
std::string randomUrlSafeToken(std::size_t bytes);

// Uniform value in [0, 1) drawn from (seed, stream, index): the same triple always gives the same
// value, which keeps fault injection deterministic whatever the thread timing.
double faultDice(std::uint64_t seed, std::uint64_t stream, std::uint64_t index);

// Compares two secrets in time independent of where they first differ.
bool constantTimeEquals(std::string_view a, std::string_view b);

} // namespace devserver
