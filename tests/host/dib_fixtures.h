#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// Bitmaps for the clipboard tests, made byte by byte and free of Qt, so that the Linux tests and the
// Windows test program check the same bitmaps.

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

// A one-colour 2×2 bitmap with the plainest header (40 bytes, 32-bit, no compression); `rgb` is 0xRRGGBB.
inline std::vector<std::uint8_t> solidDib(std::uint32_t rgb)
{
    DibFixture fixture;
    for (int pixel = 0; pixel < 4; ++pixel) {
        fixture.pixels.insert(fixture.pixels.end(),
                              {static_cast<std::uint8_t>(rgb), static_cast<std::uint8_t>(rgb >> 8),
                               static_cast<std::uint8_t>(rgb >> 16), 0});
    }
    return fixture.bytes();
}

inline std::vector<std::uint8_t> pack16(std::initializer_list<std::uint16_t> values)
{
    std::vector<std::uint8_t> out;
    for (std::uint16_t value : values)
        out.insert(out.end(), {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)});
    return out;
}

inline std::vector<std::uint8_t> pack32(std::initializer_list<std::uint32_t> values)
{
    std::vector<std::uint8_t> out;
    for (std::uint32_t value : values)
        DibFixture::append32(out, value);
    return out;
}

// `entries` palette colours that all differ, none of them black.
inline std::vector<std::uint32_t> distinctPalette(int entries)
{
    std::vector<std::uint32_t> palette;
    for (int index = 0; index < entries; ++index)
        palette.push_back(static_cast<std::uint32_t>(index << 16 | (255 - index) << 8 | (index * 7 & 0xFF)));
    return palette;
}

inline std::uint32_t opaque(std::uint32_t rgb)
{
    return 0xFF000000u | rgb;
}

// A bitmap any decoder must turn into exactly these pixels.
struct DibSample {
    std::string name;
    std::vector<std::uint8_t> bitmap;
    std::uint32_t pixelOffset; // where the pixels start in the BMP file made of it
    std::vector<std::uint32_t> pixels; // 0xAARRGGBB, top row first
};

// The forms screenshots and other programs put on the clipboard: 24- and 32-bit, bit fields inside and
// after the header, palettes of several sizes, rows top-down and bottom-up.
inline std::vector<DibSample> decodableDibSamples()
{
    std::vector<DibSample> samples;

    samples.push_back(
        {"32-bit, plainest header", solidDib(0x336699), 14 + 40, std::vector<std::uint32_t>(4, 0xFF336699)});

    DibFixture bitFields; // masks in an unusual order, so reading masks as pixels shows
    bitFields.compression = 3;
    bitFields.masks = {0x000000FF, 0x0000FF00, 0x00FF0000};
    bitFields.pixels = pack32({0x00FF0000, 0x00FFFFFF, 0x000000FF, 0x0000FF00}); // bottom row first
    samples.push_back({"40-byte header, bit fields: 12 mask bytes",
                       bitFields.bytes(),
                       14 + 40 + 12,
                       {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}});

    DibFixture v5;
    v5.headerSize = 124;
    v5.compression = 3;
    v5.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    v5.pixels = pack32({0x800000FF, 0xFF00FF00, 0x80FF0000, 0x00000000});
    samples.push_back({"124-byte header, bit fields: masks inside the header",
                       v5.bytes(),
                       14 + 124,
                       {0x80FF0000, 0x00000000, 0x800000FF, 0xFF00FF00}});

    DibFixture eightBit;
    eightBit.bitCount = 8;
    eightBit.palette = distinctPalette(256);
    eightBit.pixels = {2, 255, 0, 0, 1, 0, 0, 0};
    samples.push_back({"8-bit, colours used 0: 256 palette entries",
                       eightBit.bytes(),
                       14 + 40 + 1024,
                       {opaque(eightBit.palette[1]), opaque(eightBit.palette[0]), opaque(eightBit.palette[2]),
                        opaque(eightBit.palette[255])}});

    DibFixture twoColours = eightBit;
    twoColours.coloursUsed = 2;
    twoColours.palette = {0x00102030, 0x00A0B0C0};
    twoColours.pixels = {1, 0, 0, 0, 0, 1, 0, 0};
    samples.push_back(
        {"8-bit, colours used 2", twoColours.bytes(), 14 + 40 + 8, {0xFF102030, 0xFFA0B0C0, 0xFFA0B0C0, 0xFF102030}});

    DibFixture fourBit;
    fourBit.bitCount = 4;
    fourBit.width = 3;
    fourBit.height = 1;
    fourBit.palette = distinctPalette(16);
    fourBit.pixels = {0xF1, 0x90, 0, 0};
    samples.push_back({"4-bit, odd width",
                       fourBit.bytes(),
                       14 + 40 + 64,
                       {opaque(fourBit.palette[15]), opaque(fourBit.palette[1]), opaque(fourBit.palette[9])}});

    DibFixture oneBit = fourBit;
    oneBit.bitCount = 1;
    oneBit.width = 9;
    oneBit.palette = {0x000000, 0xFFFFFF};
    oneBit.pixels = {0xB1, 0x80, 0, 0};
    const std::uint32_t black = 0xFF000000, white = 0xFFFFFFFF;
    samples.push_back({"1-bit, a row across two bytes",
                       oneBit.bytes(),
                       14 + 40 + 8,
                       {white, black, white, white, black, black, black, white, white}});

    DibFixture topDown;
    topDown.height = -2;
    topDown.pixels = pack32({0x00FF0000, 0x0000FF00, 0x000000FF, 0x00123456}); // top row first
    samples.push_back({"32-bit, no palette, rows top-down",
                       topDown.bytes(),
                       14 + 40,
                       {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF123456}});

    DibFixture trueColourPalette; // a palette that only hints at the colours used still precedes the pixels
    trueColourPalette.bitCount = 24;
    trueColourPalette.height = 1;
    trueColourPalette.coloursUsed = 3;
    trueColourPalette.palette = distinctPalette(3);
    trueColourPalette.pixels = {0x30, 0x20, 0x10, 0xC0, 0xB0, 0xA0, 0, 0};
    samples.push_back(
        {"24-bit with colours used 3", trueColourPalette.bytes(), 14 + 40 + 12, {0xFF102030, 0xFFA0B0C0}});

    return samples;
}

// Layouts that decoders commonly get wrong: run-length data that skips pixels (a skipped pixel is cleared
// to 0, never left as it was in memory), runs past the picture, channels narrower than 8 bits (widened by
// repeating their bits: 5-bit 31 is 255, 16 is 132) and alpha bit fields.
inline std::vector<DibSample> unusualDibSamples()
{
    std::vector<DibSample> samples;
    const std::vector<std::uint32_t> palette = distinctPalette(8); // entry 0 is opaque, unlike a cleared pixel
    const auto colour = [&](int index) { return opaque(palette[index]); };

    DibFixture rle8;
    rle8.compression = 1;
    rle8.bitCount = 8;
    rle8.width = 4;
    rle8.palette = palette;
    rle8.coloursUsed = 8;
    // Bottom row: two of colour 1; a delta of one right, one up; one of colour 2; end of bitmap.
    rle8.pixels = {2, 1, 0, 2, 1, 1, 1, 2, 0, 1};
    samples.push_back(
        {"RLE8, a delta skips pixels", rle8.bytes(), 14 + 40 + 32, {0, 0, 0, colour(2), colour(1), colour(1), 0, 0}});

    DibFixture rle8EndOfLine = rle8;
    // Bottom row: one of colour 3, end of line; then an absolute run of 1, 2, 3 (padded to a word).
    rle8EndOfLine.pixels = {1, 3, 0, 0, 0, 3, 1, 2, 3, 0, 0, 1};
    samples.push_back({"RLE8, an early end of line",
                       rle8EndOfLine.bytes(),
                       14 + 40 + 32,
                       {colour(1), colour(2), colour(3), 0, colour(3), 0, 0, 0}});

    DibFixture rle8Cut = rle8;
    rle8Cut.pixels = {2, 1};
    samples.push_back({"RLE8 without its end, cut after the first run",
                       rle8Cut.bytes(),
                       14 + 40 + 32,
                       {0, 0, 0, 0, colour(1), colour(1), 0, 0}});

    DibFixture rle8Overrun = rle8;
    // A run past the row's end, a delta out of the picture, runs there: only the first row's four pixels.
    rle8Overrun.pixels = {9, 4, 0, 2, 200, 200, 5, 5, 0, 3, 5, 5, 5, 0, 0, 1};
    samples.push_back({"RLE8, runs past the picture",
                       rle8Overrun.bytes(),
                       14 + 40 + 32,
                       {0, 0, 0, 0, colour(4), colour(4), colour(4), colour(4)}});

    DibFixture rle4 = rle8;
    rle4.compression = 2;
    rle4.bitCount = 4;
    rle4.width = 8;
    rle4.height = 1;
    // Three of 1,2,1; a delta of one; an absolute run of 4,5,6; the last pixel never written.
    rle4.pixels = {3, 0x12, 0, 2, 1, 0, 0, 3, 0x45, 0x60, 0, 1};
    samples.push_back({"RLE4, a delta and an absolute run",
                       rle4.bytes(),
                       14 + 40 + 32,
                       {colour(1), colour(2), colour(1), 0, colour(4), colour(5), colour(6), 0}});

    DibFixture rgb555;
    rgb555.bitCount = 16;
    rgb555.height = 1;
    rgb555.pixels = pack16({0x7FFF, 0x4210});
    samples.push_back({"16-bit, five bits a channel", rgb555.bytes(), 14 + 40, {0xFFFFFFFF, 0xFF848484}});

    DibFixture rgb565 = rgb555;
    rgb565.compression = 3;
    rgb565.masks = {0xF800, 0x07E0, 0x001F};
    rgb565.pixels = pack16({0xFFFF, 0x8410});
    samples.push_back({"16-bit bit fields 5-6-5", rgb565.bytes(), 14 + 40 + 12, {0xFFFFFFFF, 0xFF848284}});

    DibFixture noGreen = rgb565; // a channel without bits stays 0
    noGreen.masks = {0xF800, 0, 0x001F};
    samples.push_back({"16-bit bit fields without green", noGreen.bytes(), 14 + 40 + 12, {0xFFFF00FF, 0xFF840084}});

    DibFixture argb4444 = rgb555;
    argb4444.compression = 6;
    argb4444.masks = {0x0F00, 0x00F0, 0x000F, 0xF000};
    argb4444.pixels = pack16({0x8F4C, 0x0000});
    samples.push_back({"16-bit alpha bit fields 4-4-4-4", argb4444.bytes(), 14 + 40 + 16, {0x88FF44CC, 0x00000000}});

    DibFixture alphaBitFields;
    alphaBitFields.compression = 6;
    alphaBitFields.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    alphaBitFields.pixels = pack32({0x800000FF, 0xFF00FF00, 0x40FF0000, 0x00FFFFFF});
    samples.push_back({"32-bit alpha bit fields",
                       alphaBitFields.bytes(),
                       14 + 40 + 16,
                       {0x40FF0000, 0x00FFFFFF, 0x800000FF, 0xFF00FF00}});

    return samples;
}
