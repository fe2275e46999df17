#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Largest bitmap that still gets a BMP file: its file size (bitmap + 14) must fit the 32-bit size field.
inline constexpr std::uint64_t kMaxDibSize = 0xFFFFFFF1u;
// Most pixels a clipboard bitmap may have: 8192 × 8192 (two 8K screens side by side fit). Compressed rows
// let a few bytes claim any size, so this is what bounds the decoded picture (256 MiB at 32 bits).
inline constexpr std::uint64_t kMaxDibPixels = std::uint64_t{1} << 26;

inline constexpr std::uint32_t kDibRgb = 0;
inline constexpr std::uint32_t kDibRle8 = 1;
inline constexpr std::uint32_t kDibRle4 = 2;
inline constexpr std::uint32_t kDibBitFields = 3;
inline constexpr std::uint32_t kDibAlphaBitFields = 6;

// Where the parts of a packed device-independent bitmap lie: header, then (after a 40-byte header with bit
// fields) the colour masks, then the palette, then the pixels. Offsets count from the bitmap's first byte.
struct DibLayout {
    std::uint32_t headerSize = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool topDown = false; // a negative height in the header: the first stored row is the top one
    std::uint16_t bitCount = 0;
    std::uint32_t compression = 0;
    std::uint64_t paletteEntries = 0;
    std::uint64_t maskBytes = 0; // masks stored after a 40-byte header
    std::uint64_t pixelOffset = 0;

    std::uint64_t paletteOffset() const { return headerSize + maskBytes; }
    // Stored bytes of one uncompressed row, padded to 4 bytes.
    std::uint64_t rowBytes() const { return (std::uint64_t{width} * bitCount + 31) / 32 * 4; }
};

// The layout of a bitmap whose header can be trusted no further than its own bytes: empty when the header is
// shorter than 40 bytes (the 12-byte core header is refused) or longer than the data, when masks and palette
// end past the data or a size leaves the 32-bit range, when the picture has a negative width or more than
// kMaxDibPixels pixels, when compressed rows claim to be stored top-down, or when uncompressed rows need more
// bytes than follow the palette. Everything is computed in 64 bits, so no header value can wrap a check.
std::optional<DibLayout> readDibLayout(std::span<const std::uint8_t> bitmap);

// A BMP file made of a packed device-independent bitmap: the 14-byte file header ("BM", file size, two
// zero reserved fields, offset of the pixels) followed by the bitmap unchanged. Empty for a bitmap that
// readDibLayout refuses, so no decoder ever reads past the bytes the bitmap holds.
std::optional<std::vector<std::uint8_t>> wrapDibAsBmpFile(std::span<const std::uint8_t> bitmap);
