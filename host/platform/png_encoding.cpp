#include "platform/png_encoding.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

namespace {

constexpr int kZlibLevel = 1;

// Qt's PNG writer takes a compression of 0-100 and scales it onto zlib's levels 0-9.
constexpr int kQtCompression = (kZlibLevel * 91 + 8) / 9;

} // namespace

QByteArray encodePastedPng(const QImage &picture)
{
    if (picture.isNull())
        return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setCompression(kQtCompression);
    if (!writer.write(picture))
        return {};
    return png;
}
