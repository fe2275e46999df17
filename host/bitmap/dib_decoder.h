#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// A decoded bitmap: width × height pixels as 0xAARRGGBB, rows from the top.
struct DecodedBitmap {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> pixels;
};

// Decodes a BMP file whose bitmap readDibLayout accepts and whose pixel offset is the one that layout gives
// (as in the files wrapDibAsBmpFile makes): 1, 2, 4 and 8 bits with a palette, 16, 24 and 32 bits, bit
// fields and alpha bit fields of 16 and 32 bits, RLE8 and RLE4. Channels narrower than 8 bits are widened by
// repeating their bits (5-bit 31 is 255); uncompressed 16-, 24- and 32-bit pixels and palette entries are
// opaque. Run-length data is decoded into a cleared picture: a pixel it skips or never reaches stays 0, and
// runs outside the picture are dropped. Palette indexes past the palette give 0 as well. Empty for an empty
// picture, or a compression and bit count it does not know.
std::optional<DecodedBitmap> decodeBmpFile(std::span<const std::uint8_t> file);
