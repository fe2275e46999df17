/*
 * Reads the header fields in an order where each later read or subtraction rests on a limit
 * already tested. The accepted layout is what the other steps share: wrapDibAsBmpFile takes the
 * pixel offset from it, and the decoder, which computes it again from the wrapped bytes, uses its
 * offsets without testing them anew.
 */
#include "dib_bitmap.h"

#include "little_endian.h"

#include <algorithm>

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;

} // namespace

std::optional<DibLayout> readDibLayout(std::span<const std::uint8_t> bitmap)
{
    const std::uint64_t size = bitmap.size();
    if (size < 4)
        return std::nullopt;
    DibLayout layout;
    layout.headerSize = readLittleEndian32(bitmap, 0);
    if (layout.headerSize < kInfoHeaderSize || layout.headerSize > size)
        return std::nullopt;

    // All inside the first 40 bytes, which the checks above guarantee.
    const auto width = static_cast<std::int32_t>(readLittleEndian32(bitmap, 4));
    const auto height = static_cast<std::int32_t>(readLittleEndian32(bitmap, 8));
    layout.bitCount = readLittleEndian16(bitmap, 14);
    layout.compression = readLittleEndian32(bitmap, 16);
    const std::uint32_t coloursUsed = readLittleEndian32(bitmap, 32);

    layout.paletteEntries = coloursUsed;
    // Zero stands for a full palette, so 4 bits give 16 entries; above 8 bits it means no palette
    // at all.
    if (coloursUsed == 0 && layout.bitCount <= 8)
        layout.paletteEntries = std::uint64_t{1} << layout.bitCount;

    // Newer, longer headers hold their colour masks inside the header.
    if (layout.headerSize == kInfoHeaderSize && layout.compression == kDibBitFields)
        layout.maskBytes = 12;
    else if (layout.headerSize == kInfoHeaderSize && layout.compression == kDibAlphaBitFields)
        layout.maskBytes = 16;

    // With a 40-byte header, 8 bits and no colour count this is 40 + 4 × 256 = 1064.
    layout.pixelOffset = layout.headerSize + 4 * layout.paletteEntries + layout.maskBytes;
    if (layout.pixelOffset > 0xFFFFFFFFu || layout.pixelOffset > size || size > kMaxDibSize)
        return std::nullopt;

    if (width < 0)
        return std::nullopt;
    layout.width = static_cast<std::uint32_t>(width);
    layout.topDown = height < 0;
    // Negated in 64 bits because -2147483648 has no positive counterpart in 32-bit signed numbers.
    layout.height = static_cast<std::uint32_t>(layout.topDown ? -std::int64_t{height} : std::int64_t{height});
    if (std::uint64_t{layout.width} * layout.height > kMaxDibPixels)
        return std::nullopt;

    const bool runLengthEncoded = layout.compression == kDibRle8 || layout.compression == kDibRle4;
    if (runLengthEncoded && layout.topDown)
        return std::nullopt;
    const bool storedRowByRow = layout.compression == kDibRgb || layout.compression == kDibBitFields
        || layout.compression == kDibAlphaBitFields;
    // The offset was compared with the size above, so the subtraction cannot wrap. Run-length data
    // has no length to compute here; decodeRunLengths watches for its end itself.
    if (storedRowByRow && layout.rowBytes() * layout.height > size - layout.pixelOffset)
        return std::nullopt;
    return layout;
}

std::optional<std::vector<std::uint8_t>> wrapDibAsBmpFile(std::span<const std::uint8_t> bitmap)
{
    const std::optional<DibLayout> layout = readDibLayout(bitmap);
    if (!layout)
        return std::nullopt;

    std::vector<std::uint8_t> file(kFileHeaderSize + bitmap.size());
    file[0] = 'B';
    file[1] = 'M';
    // kMaxDibSize keeps this sum, and the pixel offset below, within 32 bits.
    writeLittleEndian32(&file[2], static_cast<std::uint32_t>(bitmap.size() + kFileHeaderSize));
    // Bytes 6 to 9 are the two reserved fields, already zero.
    writeLittleEndian32(&file[10], static_cast<std::uint32_t>(layout->pixelOffset + kFileHeaderSize));
    std::copy(bitmap.begin(), bitmap.end(), file.begin() + kFileHeaderSize);
    return file;
}
