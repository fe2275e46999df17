// A packed bitmap from the clipboard: its layout checked, wrapped as a BMP file and decoded. Whatever the
// header claims, the decoded picture is the size the layout accepted and never more than the pixel limit.
#include "fuzz_check.h"

#include "dib_bitmap.h"
#include "dib_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::span<const std::uint8_t> bitmap(data, size);
    const std::optional<DibLayout> layout = readDibLayout(bitmap);
    const std::optional<std::vector<std::uint8_t>> file = wrapDibAsBmpFile(bitmap);
    fuzzCheck(file.has_value() == layout.has_value(), "a file exactly for the bitmaps whose layout is accepted");
    if (!file)
        return 0;
    fuzzCheck(file->size() == size + 14, "the file is the bitmap behind a 14-byte header");
    fuzzCheck(std::uint64_t{layout->width} * layout->height <= kMaxDibPixels, "the pixel limit holds");

    const std::optional<DecodedBitmap> decoded = decodeBmpFile(*file);
    if (!decoded)
        return 0;
    fuzzCheck(decoded->width == layout->width && decoded->height == layout->height, "the size of the layout");
    fuzzCheck(decoded->pixels.size() == std::size_t{decoded->width} * decoded->height, "one value per pixel");
    return 0;
}
