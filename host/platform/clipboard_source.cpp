#include "platform/clipboard_source.h"

#include <QBuffer>
#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPointer>

namespace {

constexpr qsizetype kBmpFileHeaderSize = 14;

QByteArray encodeImage(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, format))
        return {};
    return bytes;
}

std::vector<std::uint8_t> toVector(const QByteArray &bytes)
{
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// The Qt clipboard offered in the three forms. "PNG" is the "image/png" data; both bitmap forms are the
// "image/bmp" data without its file header (Qt has a single bitmap type, so both name the same bytes).
//
// A clipboard that holds only a decoded picture (an image set by a Qt program, or one whose source offers
// other image types) has neither: then "PNG" is that picture encoded as PNG, which keeps its alpha, and the
// bitmap forms are Qt's BMP encoding of it without the file header (Qt's BMP writer drops alpha; it is only
// consulted when the PNG form is missing).
class QtClipboardSource : public ClipboardSource {
public:
    bool open() override
    {
        // Qt serialises clipboard access itself; only a process without a GUI has no clipboard to open.
        QClipboard *clipboard =
            qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
        if (!clipboard)
            return false;
        mMimeData = clipboard->mimeData();
        return true;
    }

    void close() override { mMimeData = nullptr; }

    std::vector<std::uint8_t> readFormat(ClipboardFormat format) override
    {
        if (!mMimeData)
            return {};
        switch (format) {
        case ClipboardFormat::png:
            if (mMimeData->hasFormat(QStringLiteral("image/png")))
                return toVector(mMimeData->data(QStringLiteral("image/png")));
            return toVector(encodeImage(decodedImage(), "PNG"));
        case ClipboardFormat::dibV5:
        case ClipboardFormat::dib: {
            const QByteArray bmp = mMimeData->hasFormat(QStringLiteral("image/bmp"))
                ? mMimeData->data(QStringLiteral("image/bmp"))
                : encodeImage(decodedImage(), "BMP");
            if (bmp.size() <= kBmpFileHeaderSize)
                return {};
            return toVector(bmp.sliced(kBmpFileHeaderSize));
        }
        }
        return {};
    }

private:
    QImage decodedImage() const
    {
        return mMimeData->hasImage() ? qvariant_cast<QImage>(mMimeData->imageData()) : QImage();
    }

    // Owned by the clipboard; it may replace the data when the clipboard changes, hence guarded.
    QPointer<const QMimeData> mMimeData;
};

} // namespace

// Qt's clipboard belongs to the application, not to a window.
std::unique_ptr<ClipboardSource> createPlatformClipboardSource(QWidget &)
{
    return std::make_unique<QtClipboardSource>();
}
