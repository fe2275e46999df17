#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Bitmap headers are little-endian whatever the machine; the caller has checked that the bytes are there.

inline std::uint16_t readLittleEndian16(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

inline std::uint32_t readLittleEndian32(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8
        | static_cast<std::uint32_t>(bytes[offset + 2]) << 16 | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

inline void writeLittleEndian32(std::uint8_t *out, std::uint32_t value)
{
    for (int index = 0; index < 4; ++index)
        out[index] = static_cast<std::uint8_t>(value >> (8 * index));
}
