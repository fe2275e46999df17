/*
 * Turns a packed bitmap into a BMP file by reading just enough of its header to find the pixels.
 * The length checks come first, because the read helpers do no bounds checking. The pixel offset
 * is then the sum of header, palette and separate masks, and it is checked against the data before
 * anything is allocated.
 */
#include "dib_bitmap.h"

#include <algorithm>

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kBitFields = 3;
constexpr std::uint32_t kAlphaBitFields = 6;

// Assembles little-endian bytes one at a time, so neither alignment nor the host's byte order
// matters: 28 00 00 00 gives 40. The caller guarantees four bytes at `offset`.
std::uint32_t ReadU32(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8
        | static_cast<std::uint32_t>(bytes[offset + 2]) << 16 | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

std::uint16_t ReadU16(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

void WriteU32(std::uint8_t *out, std::uint32_t value)
{
    for (int index = 0; index < 4; ++index)
        out[index] = static_cast<std::uint8_t>(value >> (8 * index));
}

} // namespace

std::optional<std::vector<std::uint8_t>> WrapDibAsBmpFile(std::span<const std::uint8_t> bitmap)
{
    const std::uint64_t size = bitmap.size();
    if (size < 4)
        return std::nullopt;
    const std::uint32_t headerSize = ReadU32(bitmap, 0);
    if (headerSize < kInfoHeaderSize || headerSize > size)
        return std::nullopt;

    // All inside the first 40 bytes, which the checks above guarantee.
    const std::uint16_t bitCount = ReadU16(bitmap, 14);
    const std::uint32_t compression = ReadU32(bitmap, 16);
    const std::uint32_t coloursUsed = ReadU32(bitmap, 32);

    // An explicit count is used at any bit depth. Zero means a full palette up to 8 bits: 8 bits
    // give 256 entries, so a 40-byte header puts the pixels at 40 + 1024 = 1064, or 1078 in the
    // file.
    std::uint64_t paletteEntries = coloursUsed;
    if (coloursUsed == 0 && bitCount <= 8)
        paletteEntries = std::uint64_t{1} << bitCount;

    // Newer, longer headers hold their colour masks inside the header.
    std::uint64_t maskBytes = 0;
    if (headerSize == kInfoHeaderSize && compression == kBitFields)
        maskBytes = 12;
    else if (headerSize == kInfoHeaderSize && compression == kAlphaBitFields)
        maskBytes = 16;

    // 64-bit so that a huge colours-used count cannot wrap into a plausible offset.
    const std::uint64_t pixelOffset = headerSize + 4 * paletteEntries + maskBytes;
    // Equality passes, so a bitmap with no pixel bytes is still wrapped. The size limit keeps the
    // additions of 14 below within 32 bits.
    if (pixelOffset > 0xFFFFFFFFu || pixelOffset > size || size > kMaxDibSize)
        return std::nullopt;

    std::vector<std::uint8_t> file(kFileHeaderSize + bitmap.size());
    file[0] = 'B';
    file[1] = 'M';
    WriteU32(&file[2], static_cast<std::uint32_t>(size + kFileHeaderSize));
    // Bytes 6 to 9 are the two reserved fields, already zero.
    WriteU32(&file[10], static_cast<std::uint32_t>(pixelOffset + kFileHeaderSize));
    std::copy(bitmap.begin(), bitmap.end(), file.begin() + kFileHeaderSize);
    return file;
}
