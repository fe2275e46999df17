#include "platform/image_transcoder.h"

#include "dib_decoder.h"
#include "platform/png_encoding.h"

#include <QByteArrayView>
#include <QImage>

namespace {

// Qt stands in for the system imaging component; the decoder is picked from the content. Bitmaps ("BM")
// go through our own decoder, because Qt 6.4's BMP reader accepts pixel data cut short, leaves pixels that
// run-length data skips as they were in memory, scales 16-bit channels instead of widening them and does not
// know alpha bit fields. The picture is written as 32-bit ARGB so alpha survives. It keeps no state, so
// several threads may use one transcoder at once.
class QtImageTranscoder : public ImageTranscoder {
public:
    std::optional<std::vector<std::uint8_t>> transcodeToPng(std::span<const std::uint8_t> fileBytes) override
    {
        if (fileBytes.size() >= 2 && fileBytes[0] == 'B' && fileBytes[1] == 'M') {
            const std::optional<DecodedBitmap> bitmap = decodeBmpFile(fileBytes);
            if (!bitmap)
                return std::nullopt;
            // Format_ARGB32 is one 0xAARRGGBB word a pixel, the decoder's own form: no copy needed.
            const QImage picture(reinterpret_cast<const uchar *>(bitmap->pixels.data()),
                                 static_cast<int>(bitmap->width), static_cast<int>(bitmap->height),
                                 static_cast<qsizetype>(bitmap->width) * 4, QImage::Format_ARGB32);
            return encodePng(picture);
        }
        const QImage decoded = QImage::fromData(
            QByteArrayView(reinterpret_cast<const char *>(fileBytes.data()), static_cast<qsizetype>(fileBytes.size())));
        if (decoded.isNull())
            return std::nullopt;
        return encodePng(decoded.convertToFormat(QImage::Format_ARGB32));
    }

private:
    static std::optional<std::vector<std::uint8_t>> encodePng(const QImage &picture)
    {
        const QByteArray png = encodePastedPng(picture);
        if (png.isEmpty())
            return std::nullopt;
        return std::vector<std::uint8_t>(png.begin(), png.end());
    }
};

} // namespace

std::unique_ptr<ImageTranscoder> createPlatformImageTranscoder()
{
    return std::make_unique<QtImageTranscoder>();
}
