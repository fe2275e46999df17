#pragma once

#include <QImage>

#include <cstdint>
#include <span>
#include <vector>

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
