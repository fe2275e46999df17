#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Largest bitmap that still gets a BMP file: its file size (bitmap + 14) must fit the 32-bit size field.
inline constexpr std::uint64_t kMaxDibSize = 0xFFFFFFF1u;

// A BMP file made of a packed device-independent bitmap: the 14-byte file header ("BM", file size, two
// zero reserved fields, offset of the pixels) followed by the bitmap unchanged. Only where the pixels
// begin is worked out here; rows, palettes, masks, alpha and compression are left to the decoder.
//
// Empty when the header is shorter than 40 bytes (the 12-byte core header is refused) or longer than the
// data, when header, palette and masks end past the data, or when a size leaves the 32-bit range.
std::optional<std::vector<std::uint8_t>> WrapDibAsBmpFile(std::span<const std::uint8_t> bitmap);
