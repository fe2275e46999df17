#pragma once

#include "prompt/pending_chat_image.h"

#include <QPointer>
#include <QScrollArea>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>

class PendingImageThumbnail;
class QAbstractButton;
class QHBoxLayout;
class QLabel;

// The images waiting to be sent, as a row of rounded square thumbnails in pasting order, each with a
// round button that removes it, and after them, while an image is being read from the clipboard, a
// progress hint. The row scrolls sideways when it is wider than the panel.
class PendingChatImageStrip : public QScrollArea {
    Q_OBJECT

public:
    using RemoveAction = std::function<void(const QString &imageId)>;

    explicit PendingChatImageStrip(QWidget *parent = nullptr);

    // Thumbnails already shown are kept (an image is decoded once), new ones are added in order.
    void setImages(const PendingChatImageListPtr &images, bool compact);
    void setRemoveAction(RemoveAction action) { mRemove = std::move(action); }

    // Shows or hides the hint that a pasted image is still being converted.
    void setConverting(bool converting);
    bool isConverting() const;
    QLabel *convertingLabel() const { return mConvertingLabel; }

    // Thumbnail edge: 48 in the compact (tile) layout, 64 otherwise.
    static int thumbnailSize(bool compact) { return compact ? 48 : 64; }
    std::vector<PendingImageThumbnail *> thumbnails() const;

protected:
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateHeight();

    PendingChatImageListPtr mImages;
    bool mCompact = false;
    RemoveAction mRemove;
    QWidget *mRow;
    QHBoxLayout *mRowLayout;
    std::map<QString, PendingImageThumbnail *> mThumbnails;
    QWidget *mConvertingHint;
    QLabel *mConvertingLabel;
};

// One pending image: the picture cut to the square with rounded corners, or a broken-image icon when the
// bytes are no picture, and the remove button in the top-right corner. The picture is decoded off the UI
// thread (a 4K PNG takes longer than many frames); an empty tile stands in meanwhile.
class PendingImageThumbnail : public QWidget {
    Q_OBJECT

public:
    PendingImageThumbnail(const PendingChatImage &image, int size, QWidget *parent = nullptr);

    const QString &imageId() const { return mImageId; }
    bool isDecoding() const { return mState == State::decoding; }
    bool isBroken() const { return mState == State::broken; }
    QAbstractButton *removeButton() const { return mRemoveButton; }
    void setEdge(int size);

Q_SIGNALS:
    void removeRequested(const QString &imageId);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    enum class State { decoding, shown, broken };

    static QCoro::Task<> decodePicture(QPointer<PendingImageThumbnail> thumbnail, QByteArray bytes);
    void placeRemoveButton();

    QString mImageId;
    State mState = State::decoding;
    QImage mPicture; // the decoded image, scaled down to what a thumbnail can show
    QAbstractButton *mRemoveButton;
};
