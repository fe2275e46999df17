#include "platform/image_transcoder.h"

#include <QBuffer>
#include <QByteArrayView>
#include <QImage>
#include <QImageWriter>

namespace {

// Qt's image readers stand in for the system imaging component: the reader is picked from the content
// ("BM" selects the BMP reader), and the picture is written as 32-bit ARGB so alpha survives.
class QtImageTranscoder : public ImageTranscoder {
public:
    std::optional<std::vector<std::uint8_t>> TranscodeToPng(std::span<const std::uint8_t> fileBytes) override
    {
        const QImage decoded = QImage::fromData(
            QByteArrayView(reinterpret_cast<const char *>(fileBytes.data()), static_cast<qsizetype>(fileBytes.size())));
        if (decoded.isNull())
            return std::nullopt;
        const QImage converted = decoded.convertToFormat(QImage::Format_ARGB32);
        if (converted.isNull())
            return std::nullopt;

        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        if (!writer.write(converted))
            return std::nullopt;
        return std::vector<std::uint8_t>(png.begin(), png.end());
    }
};

} // namespace

std::unique_ptr<ImageTranscoder> CreatePlatformImageTranscoder()
{
    return std::make_unique<QtImageTranscoder>();
}
