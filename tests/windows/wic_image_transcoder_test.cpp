/*
 * Runs bitmaps through the WIC transcoder to PNG, decodes the result again and compares pixels, so
 * the checks do not depend on how the PNG is encoded. Input that is cut short, unrecognisable or
 * empty has to give no value. The stream reader is tested separately on in-memory streams.
 */
#include "com_ptr.h"
#include "dib_bitmap.h"
#include "dib_fixtures.h"
#include "wic_image_transcoder.h"
#include "wic_pixels.h"

#include <objbase.h>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(WicImageTranscoderTest, BitmapsComeOutWithExactlyTheirPixels)
{
    WicImageTranscoder transcoder;
    std::vector<DibSample> samples = decodableDibSamples();
    for (DibSample &sample : unusualDibSamples())
        samples.push_back(std::move(sample));
    for (const DibSample &sample : samples) {
        SCOPED_TRACE(sample.name);
        const std::optional<Bytes> png = transcoder.transcodeToPng(*wrapDibAsBmpFile(sample.bitmap));
        ASSERT_TRUE(png.has_value());
        const std::optional<WicPicture> picture = decodeWithWic(*png);
        ASSERT_TRUE(picture.has_value());
        EXPECT_EQ(picture->pixels, sample.pixels);
    }
}

TEST(WicImageTranscoderTest, ThePngDecoderIsChosenByContentToo)
{
    WicImageTranscoder transcoder;
    const std::optional<Bytes> png = transcoder.transcodeToPng(*wrapDibAsBmpFile(solidDib(0x336699)));
    ASSERT_TRUE(png.has_value());
    // The input is now a PNG instead of a BMP, and nothing in the call says so.
    const std::optional<Bytes> again = transcoder.transcodeToPng(*png);
    ASSERT_TRUE(again.has_value());
    const std::optional<WicPicture> picture = decodeWithWic(*again);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->pixels, std::vector<std::uint32_t>(4, 0xFF336699));

    // The first half still begins with the PNG signature, so recognising the format must not be
    // enough for success.
    const Bytes cut(png->begin(), png->begin() + png->size() / 2);
    EXPECT_FALSE(transcoder.transcodeToPng(cut).has_value());
    EXPECT_FALSE(transcoder.transcodeToPng(Bytes(200, 0x5A)).has_value());
    EXPECT_FALSE(transcoder.transcodeToPng(Bytes()).has_value());
}

TEST(WicImageTranscoderTest, StreamsAreReadWholeFromTheirStart)
{
    // Size 0 has to give an empty vector, not nullopt.
    for (const std::size_t size : {std::size_t{0}, std::size_t{3}, std::size_t{300000}}) {
        SCOPED_TRACE(size);
        Bytes written(size);
        for (std::size_t index = 0; index < size; ++index)
            written[index] = static_cast<std::uint8_t>(index * 31);
        ComPtr<IStream> stream;
        // TRUE ties the memory block to the stream, which frees it on its last release.
        ASSERT_HRESULT_SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()));
        ULONG count = 0;
        ASSERT_HRESULT_SUCCEEDED(stream->Write(written.data(), static_cast<ULONG>(size), &count));
        // The stream's position is now at its end, as after an encoder has written it.
        EXPECT_EQ(readStreamBytes(*stream.get()), std::optional<Bytes>(written));
    }
}

} // namespace
