#include "dib_bitmap.h"
#include "dib_fixtures.h"

#include "platform/image_transcoder.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace {

std::vector<std::uint8_t> pack32(std::initializer_list<std::uint32_t> values)
{
    std::vector<std::uint8_t> out;
    for (std::uint32_t value : values)
        DibFixture::append32(out, value);
    return out;
}

std::vector<std::uint8_t> pack16(std::initializer_list<std::uint16_t> values)
{
    std::vector<std::uint8_t> out;
    for (std::uint16_t value : values)
        out.insert(out.end(), {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)});
    return out;
}

std::uint32_t read32(const std::vector<std::uint8_t> &bytes, std::size_t offset)
{
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16
        | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

std::vector<std::uint32_t> distinctPalette(int entries)
{
    std::vector<std::uint32_t> palette;
    for (int index = 0; index < entries; ++index)
        palette.push_back(static_cast<std::uint32_t>(index << 16 | (255 - index) << 8 | (index * 7 & 0xFF)));
    return palette;
}

// Leaves freed heap blocks full of a marker, so that a decoder handing out memory it never wrote shows it.
void dirtyTheHeap()
{
    std::vector<std::vector<std::uint8_t>> blocks;
    for (std::size_t size = 8; size <= 64 * 1024; size *= 2)
        for (int copy = 0; copy < 16; ++copy)
            blocks.emplace_back(size, std::uint8_t{0xA5});
    volatile std::uint8_t sink = blocks.back().back();
    (void)sink;
}

QRgb opaque(std::uint32_t rgb)
{
    return 0xFF000000u | rgb;
}

struct Case {
    std::string name;
    std::vector<std::uint8_t> bitmap;
    std::optional<std::uint32_t> pixelOffset; // in the BMP file; empty: the bitmap is refused
    std::optional<std::vector<QRgb>> pixels; // decoded, top row first; checked when given
};

std::vector<Case> headerLayoutCases()
{
    std::vector<Case> cases;

    DibFixture bitFields; // masks in an unusual order, so reading masks as pixels shows
    bitFields.compression = 3;
    bitFields.masks = {0x000000FF, 0x0000FF00, 0x00FF0000};
    bitFields.pixels = pack32({0x00FF0000, 0x00FFFFFF, 0x000000FF, 0x0000FF00}); // bottom row first
    cases.push_back({"40-byte header, bit fields: 12 mask bytes", bitFields.bytes(), 14 + 40 + 12,
                     std::vector<QRgb>{0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}});

    DibFixture alphaBitFields;
    alphaBitFields.compression = 6;
    alphaBitFields.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    alphaBitFields.pixels = pack32({0x800000FF, 0xFF00FF00, 0x40FF0000, 0x00FFFFFF});
    cases.push_back({"40-byte header, alpha bit fields: 16 mask bytes", alphaBitFields.bytes(), 14 + 40 + 16,
                     std::vector<QRgb>{0x40FF0000, 0x00FFFFFF, 0x800000FF, 0xFF00FF00}});

    DibFixture v5;
    v5.headerSize = 124;
    v5.compression = 3;
    v5.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    v5.pixels = pack32({0x800000FF, 0xFF00FF00, 0x80FF0000, 0x00000000});
    cases.push_back({"124-byte header, bit fields: masks inside the header", v5.bytes(), 14 + 124,
                     std::vector<QRgb>{0x80FF0000, 0x00000000, 0x800000FF, 0xFF00FF00}});

    DibFixture eightBit;
    eightBit.bitCount = 8;
    eightBit.palette = distinctPalette(256);
    eightBit.pixels = {2, 255, 0, 0, 1, 0, 0, 0};
    cases.push_back({"8-bit, colours used 0: 256 palette entries", eightBit.bytes(), 14 + 40 + 1024,
                     std::vector<QRgb>{opaque(eightBit.palette[1]), opaque(eightBit.palette[0]),
                                       opaque(eightBit.palette[2]), opaque(eightBit.palette[255])}});

    DibFixture twoColours = eightBit;
    twoColours.coloursUsed = 2;
    twoColours.palette = {0x00102030, 0x00A0B0C0};
    twoColours.pixels = {1, 0, 0, 0, 0, 1, 0, 0};
    cases.push_back({"8-bit, colours used 2", twoColours.bytes(), 14 + 40 + 8,
                     std::vector<QRgb>{0xFF102030, 0xFFA0B0C0, 0xFFA0B0C0, 0xFF102030}});

    DibFixture fourBit;
    fourBit.bitCount = 4;
    fourBit.width = 3;
    fourBit.height = 1;
    fourBit.palette = distinctPalette(16);
    fourBit.pixels = {0xF1, 0x90, 0, 0};
    cases.push_back(
        {"4-bit, odd width", fourBit.bytes(), 14 + 40 + 64,
         std::vector<QRgb>{opaque(fourBit.palette[15]), opaque(fourBit.palette[1]), opaque(fourBit.palette[9])}});

    DibFixture oneBit = fourBit;
    oneBit.bitCount = 1;
    oneBit.width = 9;
    oneBit.palette = {0x000000, 0xFFFFFF};
    oneBit.pixels = {0xB1, 0x80, 0, 0};
    const QRgb black = 0xFF000000, white = 0xFFFFFFFF;
    cases.push_back({"1-bit, a row across two bytes", oneBit.bytes(), 14 + 40 + 8,
                     std::vector<QRgb>{white, black, white, white, black, black, black, white, white}});

    DibFixture topDown;
    topDown.height = -2;
    topDown.pixels = pack32({0x00FF0000, 0x0000FF00, 0x000000FF, 0x00123456}); // top row first
    cases.push_back({"32-bit, no palette, rows top-down", topDown.bytes(), 14 + 40,
                     std::vector<QRgb>{0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF123456}});

    DibFixture trueColourPalette; // a palette that only hints at the colours used still precedes the pixels
    trueColourPalette.bitCount = 24;
    trueColourPalette.height = 1;
    trueColourPalette.coloursUsed = 3;
    trueColourPalette.palette = distinctPalette(3);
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
    shortPalette.palette = distinctPalette(250);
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

// Bitmaps from other programs: a header may promise more than the bytes hold, and compressed or unusual
// pixel layouts must still come out exact. A skipped pixel is cleared (0), never left as it was in memory.
std::vector<Case> untrustedBitmapCases()
{
    std::vector<Case> cases;
    const std::vector<std::uint32_t> palette = distinctPalette(8); // entry 0 is opaque, unlike a cleared pixel
    const auto colour = [&](int index) { return opaque(palette[index]); };

    std::vector<std::uint8_t> oneByteShort = solidDib(Qt::red);
    oneByteShort.pop_back();
    cases.push_back({"32-bit, one pixel byte missing", oneByteShort, {}, {}});

    DibFixture missingRow;
    missingRow.bitCount = 24;
    missingRow.height = 3;
    missingRow.pixels = std::vector<std::uint8_t>(2 * 8, 0x7F); // 2 of 3 rows of 8 bytes (6 and padding)
    cases.push_back({"24-bit, a row missing", missingRow.bytes(), {}, {}});

    DibFixture shortTopDown = missingRow;
    shortTopDown.height = -3;
    cases.push_back({"24-bit top-down, a row missing", shortTopDown.bytes(), {}, {}});

    DibFixture shortIndexed;
    shortIndexed.bitCount = 8;
    shortIndexed.width = 5;
    shortIndexed.palette = palette;
    shortIndexed.coloursUsed = 8;
    shortIndexed.pixels = std::vector<std::uint8_t>(8 + 7, 1); // the second row's padding is missing
    cases.push_back({"8-bit, row padding missing", shortIndexed.bytes(), {}, {}});

    DibFixture rle8 = shortIndexed;
    rle8.compression = 1;
    rle8.width = 4;
    rle8.height = 2;
    // Bottom row: two of colour 1; a delta of one right, one up; one of colour 2; end of bitmap.
    rle8.pixels = {2, 1, 0, 2, 1, 1, 1, 2, 0, 1};
    cases.push_back({"RLE8, a delta skips pixels", rle8.bytes(), 14 + 40 + 32,
                     std::vector<QRgb>{0, 0, 0, colour(2), colour(1), colour(1), 0, 0}});

    DibFixture rle8EndOfLine = rle8;
    // Bottom row: one of colour 3, end of line; then an absolute run of 1, 2, 3 (padded to a word).
    rle8EndOfLine.pixels = {1, 3, 0, 0, 0, 3, 1, 2, 3, 0, 0, 1};
    cases.push_back({"RLE8, an early end of line", rle8EndOfLine.bytes(), 14 + 40 + 32,
                     std::vector<QRgb>{colour(1), colour(2), colour(3), 0, colour(3), 0, 0, 0}});

    DibFixture rle8Cut = rle8;
    rle8Cut.pixels = {2, 1};
    cases.push_back({"RLE8 without its end, cut after the first run", rle8Cut.bytes(), 14 + 40 + 32,
                     std::vector<QRgb>{0, 0, 0, 0, colour(1), colour(1), 0, 0}});

    DibFixture rle8Overrun = rle8;
    // A run past the row's end, a delta out of the picture, runs there: only the first row's four pixels.
    rle8Overrun.pixels = {9, 4, 0, 2, 200, 200, 5, 5, 0, 3, 5, 5, 5, 0, 0, 1};
    cases.push_back({"RLE8, runs past the picture", rle8Overrun.bytes(), 14 + 40 + 32,
                     std::vector<QRgb>{0, 0, 0, 0, colour(4), colour(4), colour(4), colour(4)}});

    DibFixture rle4 = rle8;
    rle4.compression = 2;
    rle4.bitCount = 4;
    rle4.width = 8;
    rle4.height = 1;
    // Three of 1,2,1; a delta of one; an absolute run of 4,5,6; the last pixel never written.
    rle4.pixels = {3, 0x12, 0, 2, 1, 0, 0, 3, 0x45, 0x60, 0, 1};
    cases.push_back({"RLE4, a delta and an absolute run", rle4.bytes(), 14 + 40 + 32,
                     std::vector<QRgb>{colour(1), colour(2), colour(1), 0, colour(4), colour(5), colour(6), 0}});

    DibFixture rleTopDown = rle8;
    rleTopDown.height = -2;
    cases.push_back({"RLE8 top-down (not a valid form)", rleTopDown.bytes(), {}, {}});

    DibFixture huge = rle8;
    huge.width = 8193;
    huge.height = 8192;
    cases.push_back({"a few bytes of RLE claiming 8193 x 8192 pixels", huge.bytes(), {}, {}});

    DibFixture largest = huge;
    largest.width = 8192;
    cases.push_back({"8192 x 8192 pixels are accepted", largest.bytes(), 14 + 40 + 32, {}});

    DibFixture negativeWidth = rle8;
    negativeWidth.width = -4;
    cases.push_back({"negative width", negativeWidth.bytes(), {}, {}});

    DibFixture lowestHeight;
    lowestHeight.width = 1;
    lowestHeight.height = std::numeric_limits<std::int32_t>::min();
    cases.push_back({"height -2^31", lowestHeight.bytes(), {}, {}});

    // 5 bits per channel in 16-bit words: 31 is full intensity, and 16 is 132, not 128.
    DibFixture rgb555;
    rgb555.bitCount = 16;
    rgb555.height = 1;
    rgb555.pixels = pack16({0x7FFF, 0x4210});
    cases.push_back(
        {"16-bit, five bits a channel", rgb555.bytes(), 14 + 40, std::vector<QRgb>{0xFFFFFFFF, 0xFF848484}});

    DibFixture rgb565 = rgb555;
    rgb565.compression = 3;
    rgb565.masks = {0xF800, 0x07E0, 0x001F};
    rgb565.pixels = pack16({0xFFFF, 0x8410});
    cases.push_back(
        {"16-bit bit fields 5-6-5", rgb565.bytes(), 14 + 40 + 12, std::vector<QRgb>{0xFFFFFFFF, 0xFF848284}});

    DibFixture argb4444 = rgb555;
    argb4444.compression = 6;
    argb4444.masks = {0x0F00, 0x00F0, 0x000F, 0xF000};
    argb4444.pixels = pack16({0x8F4C, 0x0000});
    cases.push_back(
        {"16-bit alpha bit fields 4-4-4-4", argb4444.bytes(), 14 + 40 + 16, std::vector<QRgb>{0x88FF44CC, 0x00000000}});

    return cases;
}

void checkCase(const Case &testCase, ImageTranscoder &transcoder)
{
    SCOPED_TRACE(testCase.name);
    const std::optional<std::vector<std::uint8_t>> file = wrapDibAsBmpFile(testCase.bitmap);
    if (!testCase.pixelOffset) {
        EXPECT_FALSE(file.has_value());
        return;
    }
    ASSERT_TRUE(file.has_value());
    ASSERT_EQ(file->size(), testCase.bitmap.size() + 14);
    EXPECT_EQ((*file)[0], 'B');
    EXPECT_EQ((*file)[1], 'M');
    EXPECT_EQ(read32(*file, 2), testCase.bitmap.size() + 14);
    EXPECT_EQ(read32(*file, 6), 0u);
    EXPECT_EQ(read32(*file, 10), *testCase.pixelOffset);
    EXPECT_TRUE(std::equal(testCase.bitmap.begin(), testCase.bitmap.end(), file->begin() + 14));

    if (!testCase.pixels)
        return;
    dirtyTheHeap();
    const std::optional<std::vector<std::uint8_t>> png = transcoder.transcodeToPng(*file);
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(pixelsOf(decodePng(*png)), *testCase.pixels);
}

TEST(DibBitmapTest, PixelOffsetAndDecodedPixels)
{
    const std::unique_ptr<ImageTranscoder> transcoder = createPlatformImageTranscoder();
    for (const Case &testCase : headerLayoutCases())
        checkCase(testCase, *transcoder);
}

TEST(DibBitmapTest, UntrustedAndUnusualBitmaps)
{
    const std::unique_ptr<ImageTranscoder> transcoder = createPlatformImageTranscoder();
    for (const Case &testCase : untrustedBitmapCases())
        checkCase(testCase, *transcoder);
}

TEST(ImageTranscoderTest, RefusesWhatItCannotDecode)
{
    const std::unique_ptr<ImageTranscoder> transcoder = createPlatformImageTranscoder();
    const std::vector<std::uint8_t> empty;
    EXPECT_FALSE(transcoder->transcodeToPng(empty).has_value());

    // A well-formed file header in front of pixels that were never there, made without the host's checks.
    DibFixture missingPixels;
    missingPixels.width = 64;
    missingPixels.height = 64;
    const std::vector<std::uint8_t> dib = missingPixels.bytes();
    std::vector<std::uint8_t> file = {'B', 'M'};
    DibFixture::append32(file, static_cast<std::uint32_t>(14 + dib.size()));
    DibFixture::append32(file, 0);
    DibFixture::append32(file, 14 + 40);
    file.insert(file.end(), dib.begin(), dib.end());
    EXPECT_FALSE(transcoder->transcodeToPng(file).has_value());

    std::vector<std::uint8_t> noise(200, 0x5A);
    EXPECT_FALSE(transcoder->transcodeToPng(noise).has_value());
}

} // namespace
