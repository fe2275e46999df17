/*
 * Checks the step that turns a packed bitmap into a BMP file, and the platform transcoder that
 * decodes such a file to PNG. Two builders list cases, mixing the shared samples with headers made
 * here, and checkCase runs each one: either the bitmap must be refused, or the 14 added bytes must
 * be exact and, where pixels are given, the decoded picture too. Most of the local cases sit right
 * at a limit, one byte or one entry to either side. The last test gives the transcoder bad files
 * directly, without the wrapping step.
 */
#include "dib_bitmap.h"
#include "dib_fixtures.h"
#include "png_pixels.h"

#include "platform/image_transcoder.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace {

// Little-endian: 54, 0, 0, 0 reads as 54. The top byte is cast first, because a byte is promoted
// to int and shifting 128 or more by 24 would reach the sign bit. The caller must make sure four
// bytes are there.
std::uint32_t read32(const std::vector<std::uint8_t> &bytes, std::size_t offset)
{
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16
        | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

// Leaves freed heap blocks full of a marker, so that a decoder handing out memory it never wrote shows it.
void dirtyTheHeap()
{
    // Sixteen blocks of each power of two from 8 bytes to 64 KiB, all alive together so that they
    // are separate blocks, then freed on return.
    std::vector<std::vector<std::uint8_t>> blocks;
    for (std::size_t size = 8; size <= 64 * 1024; size *= 2)
        for (int copy = 0; copy < 16; ++copy)
            blocks.emplace_back(size, std::uint8_t{0xA5});
    // The volatile read makes use of the filled blocks, so the filling is less likely to be
    // dropped as dead code.
    volatile std::uint8_t sink = blocks.back().back();
    (void)sink;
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
    for (DibSample &sample : decodableDibSamples())
        cases.push_back({sample.name, std::move(sample.bitmap), sample.pixelOffset, std::move(sample.pixels)});

    // A bit count of 0 implies 2^0 = 1 palette entry. The fixture has no palette, so the four
    // bytes given as pixels are taken as that entry, and the offset 58 is the very end of the
    // file.
    DibFixture zeroBits;
    zeroBits.bitCount = 0;
    zeroBits.pixels = {0xFF, 0xD8, 0xFF, 0xE0};
    cases.push_back({"bit count 0, colours used 0: one palette entry", zeroBits.bytes(), 14 + 40 + 4, {}});

    // The offset 54 equals the file's size. With no pixels to hold, that is still accepted, so the
    // limit check has to allow equality.
    DibFixture headerOnly;
    headerOnly.width = 0;
    headerOnly.height = 0;
    cases.push_back({"pixels start exactly at the end", headerOnly.bytes(), 14 + 40, {}});

    cases.push_back({"shorter than the header size field", {40, 0, 0}, {}, {}});

    // The fixture still writes 40 bytes, so the refusal comes from the size field and not from too
    // little data.
    DibFixture core;
    core.headerSize = 12;
    cases.push_back({"12-byte core header", core.bytes(), {}, {}});

    DibFixture v5;
    v5.headerSize = 124;
    std::vector<std::uint8_t> cut = v5.bytes();
    // The header says 124 bytes but only 100 remain.
    cut.resize(100);
    cases.push_back({"header longer than the data", cut, {}, {}});

    DibFixture shortPalette;
    shortPalette.bitCount = 8;
    // No colour count with 8 bits means 256 entries, or 1024 bytes; 250 entries supply only 1000.
    shortPalette.palette = distinctPalette(250);
    cases.push_back({"palette past the end", shortPalette.bytes(), {}, {}});

    DibFixture shortMasks;
    shortMasks.compression = 3;
    // Bit fields after a 40-byte header take three masks, 12 bytes; only 8 are there.
    shortMasks.masks = {0x000000FF, 0x0000FF00};
    cases.push_back({"masks past the end", shortMasks.bytes(), {}, {}});

    // 4 × 2^30 palette bytes wrap to 0 in 32 bits, which would put the pixels right after the header.
    DibFixture wrappingPalette;
    wrappingPalette.coloursUsed = 0x40000000;
    // Exactly what 2 x 2 pixels of 32 bits need, so with a wrapped palette size the bitmap would
    // look complete.
    wrappingPalette.pixels.assign(16, 0);
    cases.push_back({"palette size past 32 bits", wrappingPalette.bytes(), {}, {}});

    return cases;
}

// Bitmaps from other programs: a header may promise more than the bytes hold, and compressed or unusual
// pixel layouts must still come out exact.
std::vector<Case> untrustedBitmapCases()
{
    std::vector<Case> cases;

    std::vector<std::uint8_t> oneByteShort = solidDib(0xFF0000);
    // Leaves 15 of the 16 bytes that 2 x 2 pixels need.
    oneByteShort.pop_back();
    cases.push_back({"32-bit, one pixel byte missing", oneByteShort, {}, {}});

    DibFixture missingRow;
    missingRow.bitCount = 24;
    missingRow.height = 3;
    missingRow.pixels = std::vector<std::uint8_t>(2 * 8, 0x7F); // 2 of 3 rows of 8 bytes (6 and padding)
    cases.push_back({"24-bit, a row missing", missingRow.bytes(), {}, {}});

    DibFixture shortTopDown = missingRow;
    // The size has to be worked out from 3 rows, not from -3, or the missing row would go
    // unnoticed.
    shortTopDown.height = -3;
    cases.push_back({"24-bit top-down, a row missing", shortTopDown.bytes(), {}, {}});

    DibFixture shortIndexed;
    shortIndexed.bitCount = 8;
    shortIndexed.width = 5;
    shortIndexed.palette = distinctPalette(8);
    shortIndexed.coloursUsed = 8;
    shortIndexed.pixels = std::vector<std::uint8_t>(8 + 7, 1); // the second row's padding is missing
    cases.push_back({"8-bit, row padding missing", shortIndexed.bytes(), {}, {}});

    for (DibSample &sample : unusualDibSamples())
        cases.push_back({sample.name, std::move(sample.bitmap), sample.pixelOffset, std::move(sample.pixels)});

    DibFixture rle8 = shortIndexed;
    rle8.compression = 1;
    rle8.width = 4;
    rle8.height = 2;
    // A run of two pixels of colour 1, then the end of the bitmap. The size of run-length data
    // can't be told from width and height, so the cases below are decided by the header alone.
    rle8.pixels = {2, 1, 0, 1};

    DibFixture rleTopDown = rle8;
    rleTopDown.height = -2;
    cases.push_back({"RLE8 top-down (not a valid form)", rleTopDown.bytes(), {}, {}});

    DibFixture huge = rle8;
    // One column over the limit: 8193 x 8192 is 67,117,056 pixels, while the 8192 x 8192 accepted
    // below is 67,108,864, or 2^26.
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
    // This value has no positive counterpart in 32 bits, so negating it as an int32 to get the row
    // count would overflow.
    lowestHeight.height = std::numeric_limits<std::int32_t>::min();
    cases.push_back({"height -2^31", lowestHeight.bytes(), {}, {}});

    return cases;
}

void checkCase(const Case &testCase, ImageTranscoder &transcoder)
{
    SCOPED_TRACE(testCase.name);
    const std::optional<std::vector<std::uint8_t>> file = wrapDibAsBmpFile(testCase.bitmap);
    // No expected offset means the bitmap must be refused, and then there is no file to look into.
    if (!testCase.pixelOffset) {
        EXPECT_FALSE(file.has_value());
        return;
    }
    ASSERT_TRUE(file.has_value());
    // Has to stop the test on a wrong size, since the reads below index the first 14 bytes
    // directly.
    ASSERT_EQ(file->size(), testCase.bitmap.size() + 14);
    EXPECT_EQ((*file)[0], 'B');
    EXPECT_EQ((*file)[1], 'M');
    // The file header holds the total size at byte 2, zeros at 6 and the pixel offset at 10; the
    // bitmap follows unchanged.
    EXPECT_EQ(read32(*file, 2), testCase.bitmap.size() + 14);
    EXPECT_EQ(read32(*file, 6), 0u);
    EXPECT_EQ(read32(*file, 10), *testCase.pixelOffset);
    EXPECT_TRUE(std::equal(testCase.bitmap.begin(), testCase.bitmap.end(), file->begin() + 14));

    if (!testCase.pixels)
        return;
    // Done again before each decode, so that pixels the data skips, expected as 0, show up if the
    // decoder leaves them unwritten.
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
    // 64 x 64 pixels of 32 bits need 16,384 bytes, but the fixture's pixels are empty, so the file
    // ends at byte 54, just where they should start.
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
