#include "platform/clipboard_source.h"

#include "platform/png_encoding.h"

#include <QBuffer>
#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPointer>

#include <optional>

namespace {

constexpr qsizetype kBmpFileHeaderSize = 14;

QByteArray encodeBmp(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "BMP"))
        return {};
    return bytes;
}

std::vector<std::uint8_t> bytesAfter(const QByteArray &bytes, qsizetype offset)
{
    if (bytes.size() <= offset)
        return {};
    return std::vector<std::uint8_t>(bytes.begin() + offset, bytes.end());
}

// `bytes` from `offset` on, copied out only when taken: until then the array is shared, not copied.
ClipboardData sharedBytesAfter(QByteArray bytes, qsizetype offset)
{
    if (bytes.size() <= offset)
        return {};
    return ClipboardData::later([bytes, offset] { return bytesAfter(bytes, offset); });
}

// A decoded picture, encoded only when taken (from `offset` on); none for a null picture.
ClipboardData encodedLater(QImage picture, QByteArray (*encode)(const QImage &), qsizetype offset)
{
    if (picture.isNull())
        return {};
    return ClipboardData::later([picture, encode, offset] { return bytesAfter(encode(picture), offset); });
}

// The Qt clipboard offered in the three forms. "PNG" is the "image/png" data; both bitmap forms are the
// "image/bmp" data without its file header (Qt has a single bitmap type, so both name the same bytes, which
// are fetched once per open).
//
// A clipboard that holds only a decoded picture (an image set by a Qt program, or one whose source offers
// other image types) has neither: then "PNG" is that picture encoded as PNG, which keeps its alpha, and the
// bitmap forms are Qt's BMP encoding of it without the file header (Qt's BMP writer drops alpha; it is only
// consulted when the PNG form is missing).
//
// The data is shared with the clipboard, not copied, and encoded or copied only when taken: that work runs
// off the UI thread.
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

    void close() override
    {
        mMimeData = nullptr;
        mBitmapFile.reset();
    }

    ClipboardData readFormat(ClipboardFormat format) override
    {
        if (!mMimeData)
            return {};
        switch (format) {
        case ClipboardFormat::png:
            if (mMimeData->hasFormat(QStringLiteral("image/png")))
                return sharedBytesAfter(mMimeData->data(QStringLiteral("image/png")), 0);
            return encodedLater(decodedImage(), encodePastedPng, 0);
        case ClipboardFormat::dibV5:
        case ClipboardFormat::dib:
            if (!mBitmapFile)
                mBitmapFile = mMimeData->hasFormat(QStringLiteral("image/bmp"))
                    ? mMimeData->data(QStringLiteral("image/bmp"))
                    : QByteArray();
            if (!mBitmapFile->isEmpty())
                return sharedBytesAfter(*mBitmapFile, kBmpFileHeaderSize);
            return encodedLater(decodedImage(), encodeBmp, kBmpFileHeaderSize);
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
    std::optional<QByteArray> mBitmapFile; // the "image/bmp" data of this open, once fetched
};

} // namespace

// Qt's clipboard belongs to the application, not to a window.
std::unique_ptr<ClipboardSource> createPlatformClipboardSource(QWidget &)
{
    return std::make_unique<QtClipboardSource>();
}
