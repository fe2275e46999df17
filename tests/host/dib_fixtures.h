#pragma once

#include <QColor>
#include <QImage>

#include <cstdint>
#include <span>
#include <vector>

// Builds packed device-independent bitmaps field by field, so tests can make the odd headers that real
// clipboards carry (and the broken ones they should refuse).
struct DibFixture {
    std::uint32_t headerSize = 40;
    std::int32_t width = 2;
    std::int32_t height = 2; // positive: rows bottom-up; negative: top-down
    std::uint16_t bitCount = 32;
    std::uint32_t compression = 0;
    std::uint32_t coloursUsed = 0;
    // Inside headers longer than 40 bytes (from offset 40 on), else right after the 40-byte header.
    std::vector<std::uint32_t> masks;
    std::vector<std::uint32_t> palette; // 0x00RRGGBB entries
    std::vector<std::uint8_t> pixels; // rows as stored, each padded to 4 bytes by the caller

    std::vector<std::uint8_t> bytes() const
    {
        std::vector<std::uint8_t> out(headerSize >= 40 ? headerSize : 40);
        put32(out, 0, headerSize);
        put32(out, 4, static_cast<std::uint32_t>(width));
        put32(out, 8, static_cast<std::uint32_t>(height));
        put16(out, 12, 1); // planes
        put16(out, 14, bitCount);
        put32(out, 16, compression);
        put32(out, 32, coloursUsed);
        if (headerSize > 40) {
            for (std::size_t index = 0; index < masks.size(); ++index)
                put32(out, 40 + 4 * index, masks[index]);
            if (headerSize >= 108)
                put32(out, 56, 0x73524742); // colour space "sRGB"
        } else {
            for (std::uint32_t mask : masks)
                append32(out, mask);
        }
        for (std::uint32_t entry : palette)
            append32(out, entry);
        out.insert(out.end(), pixels.begin(), pixels.end());
        return out;
    }

    static void put16(std::vector<std::uint8_t> &out, std::size_t offset, std::uint16_t value)
    {
        out[offset] = static_cast<std::uint8_t>(value);
        out[offset + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    static void put32(std::vector<std::uint8_t> &out, std::size_t offset, std::uint32_t value)
    {
        for (int index = 0; index < 4; ++index)
            out[offset + index] = static_cast<std::uint8_t>(value >> (8 * index));
    }
    static void append32(std::vector<std::uint8_t> &out, std::uint32_t value)
    {
        out.resize(out.size() + 4);
        put32(out, out.size() - 4, value);
    }
};

// A one-colour 2×2 bitmap with the plainest header (40 bytes, 32-bit, no compression).
inline std::vector<std::uint8_t> solidDib(QColor colour)
{
    DibFixture fixture;
    for (int pixel = 0; pixel < 4; ++pixel) {
        fixture.pixels.insert(fixture.pixels.end(),
                              {static_cast<std::uint8_t>(colour.blue()), static_cast<std::uint8_t>(colour.green()),
                               static_cast<std::uint8_t>(colour.red()), 0});
    }
    return fixture.bytes();
}

// The picture in a PNG file, as 32-bit ARGB; null when it is no PNG.
inline QImage decodePng(std::span<const std::uint8_t> png)
{
    QImage image = QImage::fromData(
        QByteArrayView(reinterpret_cast<const char *>(png.data()), static_cast<qsizetype>(png.size())), "PNG");
    return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32);
}

// Pixels row by row from the top.
inline std::vector<QRgb> pixelsOf(const QImage &image)
{
    std::vector<QRgb> pixels;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            pixels.push_back(image.pixel(x, y));
    return pixels;
}
