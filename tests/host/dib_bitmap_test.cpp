#include "dib_bitmap.h"
#include "dib_fixtures.h"

#include "platform/image_transcoder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

std::vector<std::uint8_t> Pack32(std::initializer_list<std::uint32_t> values)
{
    std::vector<std::uint8_t> out;
    for (std::uint32_t value : values)
        DibFixture::append32(out, value);
    return out;
}

std::uint32_t Read32(const std::vector<std::uint8_t> &bytes, std::size_t offset)
{
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16
        | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

std::vector<std::uint32_t> DistinctPalette(int entries)
{
    std::vector<std::uint32_t> palette;
    for (int index = 0; index < entries; ++index)
        palette.push_back(static_cast<std::uint32_t>(index << 16 | (255 - index) << 8 | (index * 7 & 0xFF)));
    return palette;
}

QRgb Opaque(std::uint32_t rgb)
{
    return 0xFF000000u | rgb;
}

struct Case {
    std::string name;
    std::vector<std::uint8_t> bitmap;
    std::optional<std::uint32_t> pixelOffset; // in the BMP file; empty: the bitmap is refused
    std::optional<std::vector<QRgb>> pixels; // decoded, top row first; checked when given
};

std::vector<Case> Cases()
{
    std::vector<Case> cases;

    DibFixture bitFields; // masks in an unusual order, so reading masks as pixels shows
    bitFields.compression = 3;
    bitFields.masks = {0x000000FF, 0x0000FF00, 0x00FF0000};
    bitFields.pixels = Pack32({0x00FF0000, 0x00FFFFFF, 0x000000FF, 0x0000FF00}); // bottom row first
    cases.push_back({"40-byte header, bit fields: 12 mask bytes", bitFields.bytes(), 14 + 40 + 12,
                     std::vector<QRgb>{0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}});

    // Qt's BMP reader does not know this compression, so only the offset is checked.
    DibFixture alphaBitFields;
    alphaBitFields.compression = 6;
    alphaBitFields.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    alphaBitFields.pixels = Pack32({0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF});
    cases.push_back({"40-byte header, alpha bit fields: 16 mask bytes", alphaBitFields.bytes(), 14 + 40 + 16, {}});

    DibFixture v5;
    v5.headerSize = 124;
    v5.compression = 3;
    v5.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    v5.pixels = Pack32({0x800000FF, 0xFF00FF00, 0x80FF0000, 0x00000000});
    cases.push_back({"124-byte header, bit fields: masks inside the header", v5.bytes(), 14 + 124,
                     std::vector<QRgb>{0x80FF0000, 0x00000000, 0x800000FF, 0xFF00FF00}});

    DibFixture eightBit;
    eightBit.bitCount = 8;
    eightBit.palette = DistinctPalette(256);
    eightBit.pixels = {2, 255, 0, 0, 1, 0, 0, 0};
    cases.push_back({"8-bit, colours used 0: 256 palette entries", eightBit.bytes(), 14 + 40 + 1024,
                     std::vector<QRgb>{Opaque(eightBit.palette[1]), Opaque(eightBit.palette[0]),
                                       Opaque(eightBit.palette[2]), Opaque(eightBit.palette[255])}});

    DibFixture twoColours = eightBit;
    twoColours.coloursUsed = 2;
    twoColours.palette = {0x00102030, 0x00A0B0C0};
    twoColours.pixels = {1, 0, 0, 0, 0, 1, 0, 0};
    cases.push_back({"8-bit, colours used 2", twoColours.bytes(), 14 + 40 + 8,
                     std::vector<QRgb>{0xFF102030, 0xFFA0B0C0, 0xFFA0B0C0, 0xFF102030}});

    DibFixture topDown;
    topDown.height = -2;
    topDown.pixels = Pack32({0x00FF0000, 0x0000FF00, 0x000000FF, 0x00123456}); // top row first
    cases.push_back({"32-bit, no palette, rows top-down", topDown.bytes(), 14 + 40,
                     std::vector<QRgb>{0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF123456}});

    DibFixture trueColourPalette; // a palette that only hints at the colours used still precedes the pixels
    trueColourPalette.bitCount = 24;
    trueColourPalette.height = 1;
    trueColourPalette.coloursUsed = 3;
    trueColourPalette.palette = DistinctPalette(3);
    trueColourPalette.pixels = {0x30, 0x20, 0x10, 0xC0, 0xB0, 0xA0, 0, 0};
    cases.push_back({"24-bit with colours used 3", trueColourPalette.bytes(), 14 + 40 + 12,
                     std::vector<QRgb>{0xFF102030, 0xFFA0B0C0}});

    DibFixture zeroBits;
    zeroBits.bitCount = 0;
    zeroBits.pixels = {0xFF, 0xD8, 0xFF, 0xE0};
    cases.push_back({"bit count 0, colours used 0: one palette entry", zeroBits.bytes(), 14 + 40 + 4, {}});

    DibFixture headerOnly;
    headerOnly.width = 0;
    headerOnly.height = 0;
    cases.push_back({"pixels start exactly at the end", headerOnly.bytes(), 14 + 40, {}});

    cases.push_back({"shorter than the header size field", {40, 0, 0}, {}, {}});

    DibFixture core = topDown;
    core.headerSize = 12;
    cases.push_back({"12-byte core header", core.bytes(), {}, {}});

    std::vector<std::uint8_t> cut = v5.bytes();
    cut.resize(100);
    cases.push_back({"header longer than the data", cut, {}, {}});

    DibFixture shortPalette = eightBit;
    shortPalette.palette = DistinctPalette(250);
    shortPalette.pixels.clear();
    cases.push_back({"palette past the end", shortPalette.bytes(), {}, {}});

    DibFixture shortMasks = bitFields;
    shortMasks.masks = {0x000000FF, 0x0000FF00};
    shortMasks.pixels.clear();
    cases.push_back({"masks past the end", shortMasks.bytes(), {}, {}});

    // 4 × 2^30 palette bytes wrap to 0 in 32 bits, which would put the pixels right after the header.
    DibFixture wrappingPalette = topDown;
    wrappingPalette.coloursUsed = 0x40000000;
    cases.push_back({"palette size past 32 bits", wrappingPalette.bytes(), {}, {}});

    return cases;
}

TEST(DibBitmapTest, PixelOffsetAndDecodedPixels)
{
    const std::unique_ptr<ImageTranscoder> transcoder = CreatePlatformImageTranscoder();
    for (const Case &testCase : Cases()) {
        SCOPED_TRACE(testCase.name);
        const std::optional<std::vector<std::uint8_t>> file = WrapDibAsBmpFile(testCase.bitmap);
        if (!testCase.pixelOffset) {
            EXPECT_FALSE(file.has_value());
            continue;
        }
        ASSERT_TRUE(file.has_value());
        ASSERT_EQ(file->size(), testCase.bitmap.size() + 14);
        EXPECT_EQ((*file)[0], 'B');
        EXPECT_EQ((*file)[1], 'M');
        EXPECT_EQ(Read32(*file, 2), testCase.bitmap.size() + 14);
        EXPECT_EQ(Read32(*file, 6), 0u);
        EXPECT_EQ(Read32(*file, 10), *testCase.pixelOffset);
        EXPECT_TRUE(std::equal(testCase.bitmap.begin(), testCase.bitmap.end(), file->begin() + 14));

        if (!testCase.pixels)
            continue;
        const std::optional<std::vector<std::uint8_t>> png = transcoder->TranscodeToPng(*file);
        ASSERT_TRUE(png.has_value());
        EXPECT_EQ(PixelsOf(DecodePng(*png)), *testCase.pixels);
    }
}

TEST(ImageTranscoderTest, RefusesWhatItCannotDecode)
{
    const std::unique_ptr<ImageTranscoder> transcoder = CreatePlatformImageTranscoder();
    const std::vector<std::uint8_t> empty;
    EXPECT_FALSE(transcoder->TranscodeToPng(empty).has_value());

    // A valid file header in front of pixels that were never there.
    DibFixture missingPixels;
    missingPixels.width = 64;
    missingPixels.height = 64;
    std::optional<std::vector<std::uint8_t>> file = WrapDibAsBmpFile(missingPixels.bytes());
    ASSERT_TRUE(file.has_value());
    EXPECT_FALSE(transcoder->TranscodeToPng(*file).has_value());

    std::vector<std::uint8_t> noise(200, 0x5A);
    EXPECT_FALSE(transcoder->TranscodeToPng(noise).has_value());
}

} // namespace
