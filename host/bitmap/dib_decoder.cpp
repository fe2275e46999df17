/*
 * Turns a wrapped bitmap into 32-bit pixels with the top row first. decodeBmpFile checks the file
 * header and derives the layout again from the bytes, then decode picks one of three readers by
 * compression and bit count: palette indexes, pixel words split by channel masks, or run lengths.
 * The first two walk the rows without bounds tests because readDibLayout has already compared the
 * row bytes with the data; the run-length reader has no such guarantee and checks its reads and
 * writes as it goes.
 */
#include "dib_decoder.h"

#include "dib_bitmap.h"
#include "little_endian.h"

#include <algorithm>
#include <array>
#include <bit>

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kOpaque = 0xFF000000u;

// One colour channel of a pixel word.
class Channel {
public:
    explicit Channel(std::uint32_t mask) : mMask(mask)
    {
        // For 0 the shift would come out as 32, which is undefined for a 32-bit value, so an empty
        // mask keeps zero bits instead.
        if (mask == 0)
            return;
        mShift = std::countr_zero(mask);
        mBits = std::bit_width(mask >> mShift);
    }

    bool present() const { return mBits > 0; }

    // The channel as 8 bits, 0 when the mask is empty. Narrower values repeat their bits, so the top value
    // is 255 and 0 stays 0.
    std::uint32_t level(std::uint32_t pixel) const
    {
        if (mBits == 0)
            return 0;
        const std::uint32_t value = (pixel & mMask) >> mShift;
        if (mBits >= 8)
            return value >> (mBits - 8);
        // For 5 bits, 16 is repeated to 1000010000 (528) with 10 bits filled, and dropping the 2
        // surplus bits gives 132.
        std::uint32_t widened = 0;
        int filled = 0;
        for (; filled < 8; filled += mBits)
            widened = widened << mBits | value;
        return widened >> (filled - 8);
    }

private:
    std::uint32_t mMask;
    int mShift = 0;
    int mBits = 0;
};

struct Masks {
    std::uint32_t red = 0;
    std::uint32_t green = 0;
    std::uint32_t blue = 0;
    std::uint32_t alpha = 0; // 0: the pixels are opaque
};

// Empty only for bit fields whose header is longer than 40 but shorter than 52 bytes. The reads
// stay inside the data because the layout counted the header and the masks behind it.
std::optional<Masks> readMasks(std::span<const std::uint8_t> bitmap, const DibLayout &layout)
{
    if (layout.compression == kDibRgb) {
        // Alpha stays 0 for both sets, so the spare bit or byte of a pixel never becomes
        // transparency.
        if (layout.bitCount == 16)
            return Masks{0x7C00, 0x03E0, 0x001F};
        return Masks{0x00FF0000, 0x0000FF00, 0x000000FF};
    }
    // After a 40-byte header the masks follow it; longer headers hold red, green and blue at 40 and, from
    // 56 bytes on, alpha at 52. Anything in between has no room for them.
    if (layout.headerSize == kInfoHeaderSize) {
        Masks masks{readLittleEndian32(bitmap, 40), readLittleEndian32(bitmap, 44), readLittleEndian32(bitmap, 48)};
        if (layout.compression == kDibAlphaBitFields)
            masks.alpha = readLittleEndian32(bitmap, 52);
        return masks;
    }
    if (layout.headerSize < 52)
        return std::nullopt;
    Masks masks{readLittleEndian32(bitmap, 40), readLittleEndian32(bitmap, 44), readLittleEndian32(bitmap, 48)};
    if (layout.headerSize >= 56)
        masks.alpha = readLittleEndian32(bitmap, 52);
    return masks;
}

// Entries past the stored palette stay 0, so any index finds a colour that came from the bitmap or none.
std::array<std::uint32_t, 256> readPalette(std::span<const std::uint8_t> bitmap, const DibLayout &layout)
{
    std::array<std::uint32_t, 256> palette{};
    // A header may claim more than 256 entries, though an index is at most one byte.
    const std::uint64_t entries = std::min<std::uint64_t>(layout.paletteEntries, palette.size());
    for (std::uint64_t index = 0; index < entries; ++index) {
        const std::size_t offset = layout.paletteOffset() + 4 * index;
        palette[index] =
            kOpaque | std::uint32_t{bitmap[offset + 2]} << 16 | std::uint32_t{bitmap[offset + 1]} << 8 | bitmap[offset];
    }
    return palette;
}

DecodedBitmap clearedPicture(const DibLayout &layout)
{
    return DecodedBitmap{layout.width, layout.height,
                         std::vector<std::uint32_t>(std::size_t{layout.width} * layout.height, 0)};
}

// The output row that stored row `stored` fills.
std::uint32_t outputRow(const DibLayout &layout, std::uint32_t stored)
{
    // For 3 rows stored bottom-up, stored row 0 goes to output row 2.
    return layout.topDown ? stored : layout.height - 1 - stored;
}

// The bit count must be 1, 2, 4 or 8, as decode makes sure: a pixel then never straddles two bytes
// and its index stays below 256.
DecodedBitmap decodeIndexed(std::span<const std::uint8_t> bitmap, const DibLayout &layout)
{
    const std::array<std::uint32_t, 256> palette = readPalette(bitmap, layout);
    const unsigned bits = layout.bitCount;
    const std::uint32_t indexMask = (1u << bits) - 1;
    DecodedBitmap picture = clearedPicture(layout);
    for (std::uint32_t stored = 0; stored < layout.height; ++stored) {
        const std::uint8_t *row = bitmap.data() + layout.pixelOffset + stored * layout.rowBytes();
        std::uint32_t *out = picture.pixels.data() + std::size_t{outputRow(layout, stored)} * layout.width;
        for (std::uint32_t x = 0; x < layout.width; ++x) {
            // At 4 bits, pixel 3 starts at bit 12: byte 1 with shift 8 - 4 - 4 = 0, its low half.
            const std::uint64_t bit = std::uint64_t{x} * bits;
            const unsigned shift = 8 - bits - bit % 8; // the leftmost pixel is in the high bits
            out[x] = palette[row[bit / 8] >> shift & indexMask];
        }
    }
    return picture;
}

DecodedBitmap decodeWords(std::span<const std::uint8_t> bitmap, const DibLayout &layout, const Masks &masks)
{
    const Channel red(masks.red), green(masks.green), blue(masks.blue), alpha(masks.alpha);
    const std::size_t bytesPerPixel = layout.bitCount / 8;
    // Most screenshots are 32-bit words already in the output's order: no channel needs moving.
    const bool outputOrder = bytesPerPixel == 4 && masks.red == 0x00FF0000 && masks.green == 0x0000FF00
        && masks.blue == 0x000000FF && (masks.alpha == 0 || masks.alpha == 0xFF000000);
    // Without an alpha mask the top byte of a 32-bit word may hold anything, so it is forced to
    // opaque.
    const std::uint32_t opaqueBits = alpha.present() ? 0 : kOpaque;
    DecodedBitmap picture = clearedPicture(layout);
    for (std::uint32_t stored = 0; stored < layout.height; ++stored) {
        const std::uint8_t *row = bitmap.data() + layout.pixelOffset + stored * layout.rowBytes();
        std::uint32_t *out = picture.pixels.data() + std::size_t{outputRow(layout, stored)} * layout.width;
        for (std::uint32_t x = 0; x < layout.width; ++x) {
            const std::uint8_t *bytes = row + x * bytesPerPixel;
            std::uint32_t word = 0;
            // Built from the low byte up, so 24-bit pixels leave the top byte 0 and fit the same
            // masks as 32-bit ones.
            for (std::size_t index = 0; index < bytesPerPixel; ++index)
                word |= std::uint32_t{bytes[index]} << (8 * index);
            if (outputOrder) {
                out[x] = word | opaqueBits;
                continue;
            }
            const std::uint32_t opacity = alpha.present() ? alpha.level(word) : 0xFF;
            out[x] = opacity << 24 | red.level(word) << 16 | green.level(word) << 8 | blue.level(word);
        }
    }
    return picture;
}

// Runs of one index, absolute runs, line ends and deltas, from the bottom row up. The data may end anywhere.
DecodedBitmap decodeRunLengths(std::span<const std::uint8_t> bitmap, const DibLayout &layout)
{
    const std::array<std::uint32_t, 256> palette = readPalette(bitmap, layout);
    const bool fourBit = layout.compression == kDibRle4;
    DecodedBitmap picture = clearedPicture(layout);
    // Both are 64-bit so that deltas and runs past the edges cannot wrap back into the picture.
    std::uint64_t x = 0;
    std::uint64_t y = 0; // counted from the bottom
    const auto put = [&](std::uint8_t index) {
        if (x < layout.width && y < layout.height)
            picture.pixels[(layout.height - 1 - y) * layout.width + x] = palette[index];
        // The position advances even outside the picture, so a run past the right edge is dropped
        // instead of continuing on the next row.
        ++x;
    };
    // The index of the `n`th pixel of a run whose pixels are packed in `byte`.
    const auto indexAt = [fourBit](std::uint8_t byte, std::uint64_t n) {
        if (!fourBit)
            return byte;
        // An RLE4 run alternates two indexes: count 5 with byte 0x12 gives 1, 2, 1, 2, 1.
        return static_cast<std::uint8_t>(n % 2 == 0 ? byte >> 4 : byte & 0x0F);
    };

    const std::span<const std::uint8_t> data = bitmap.subspan(layout.pixelOffset);
    std::size_t position = 0;
    // The position never passes the end, so the unsigned subtraction cannot wrap; a single
    // leftover byte is ignored.
    while (data.size() - position >= 2) {
        const std::uint8_t count = data[position];
        const std::uint8_t value = data[position + 1];
        position += 2;
        if (count > 0) {
            for (std::uint64_t n = 0; n < count; ++n)
                put(indexAt(value, n));
        } else if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            // A delta moves right and up by the two bytes that follow; if they are cut off, the
            // picture stays as decoded so far.
            if (data.size() - position < 2)
                break;
            x += data[position];
            y += data[position + 1];
            position += 2;
        } else {
            // An absolute run of `value` pixels, its bytes padded to a 16-bit boundary.
            const std::size_t runBytes = fourBit ? (value + 1u) / 2 : value;
            // Stops at the last byte present; n counts pixels, so RLE4 compares half of it with
            // the bytes left.
            for (std::uint64_t n = 0; n < value && (fourBit ? n / 2 : n) < data.size() - position; ++n)
                put(indexAt(data[position + (fourBit ? n / 2 : n)], n));
            // Five RLE4 pixels take 3 bytes and skip 4. The minimum keeps a truncated run from
            // moving the position past the end, on which the loop condition relies.
            position += std::min(runBytes + runBytes % 2, data.size() - position);
        }
    }
    return picture;
}

std::optional<DecodedBitmap> decode(std::span<const std::uint8_t> bitmap, const DibLayout &layout)
{
    if (layout.width == 0 || layout.height == 0)
        return std::nullopt;
    const std::uint16_t bits = layout.bitCount;
    switch (layout.compression) {
    case kDibRgb:
        if (bits == 1 || bits == 2 || bits == 4 || bits == 8)
            return decodeIndexed(bitmap, layout);
        // For kDibRgb readMasks never comes back empty, hence the unchecked dereference.
        if (bits == 16 || bits == 24 || bits == 32)
            return decodeWords(bitmap, layout, *readMasks(bitmap, layout));
        return std::nullopt;
    case kDibBitFields:
    case kDibAlphaBitFields: {
        const std::optional<Masks> masks = readMasks(bitmap, layout);
        if (!masks || (bits != 16 && bits != 32))
            return std::nullopt;
        return decodeWords(bitmap, layout, *masks);
    }
    case kDibRle8:
        return bits == 8 ? std::optional(decodeRunLengths(bitmap, layout)) : std::nullopt;
    case kDibRle4:
        return bits == 4 ? std::optional(decodeRunLengths(bitmap, layout)) : std::nullopt;
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<DecodedBitmap> decodeBmpFile(std::span<const std::uint8_t> file)
{
    if (file.size() < kFileHeaderSize || file[0] != 'B' || file[1] != 'M')
        return std::nullopt;
    const std::span<const std::uint8_t> bitmap = file.subspan(kFileHeaderSize);
    const std::optional<DibLayout> layout = readDibLayout(bitmap);
    // The file's own offset must agree because decode follows only the layout's: 54 for a 40-byte
    // header without masks or palette.
    if (!layout || readLittleEndian32(file, 10) != layout->pixelOffset + kFileHeaderSize)
        return std::nullopt;
    return decode(bitmap, *layout);
}
