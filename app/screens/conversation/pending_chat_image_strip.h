#pragma once

#include "prompt/pending_chat_image.h"

#include <QScrollArea>

#include <functional>
#include <map>

class PendingImageThumbnail;
class QAbstractButton;
class QHBoxLayout;

// The images waiting to be sent, as a row of rounded square thumbnails in pasting order, each with a
// round button that removes it. The row scrolls sideways when it is wider than the panel.
class PendingChatImageStrip : public QScrollArea {
    Q_OBJECT

public:
    using RemoveAction = std::function<void(const QString &imageId)>;

    explicit PendingChatImageStrip(QWidget *parent = nullptr);

    // Thumbnails already shown are kept (an image is decoded once), new ones are added in order.
    void setImages(const PendingChatImageListPtr &images, bool compact);
    void setRemoveAction(RemoveAction action) { mRemove = std::move(action); }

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
};

// One pending image: the picture cut to the square with rounded corners, or a broken-image icon when the
// bytes are no picture, and the remove button in the top-right corner.
class PendingImageThumbnail : public QWidget {
    Q_OBJECT

public:
    PendingImageThumbnail(const PendingChatImage &image, int size, QWidget *parent = nullptr);

    const QString &imageId() const { return mImageId; }
    bool isBroken() const { return mPicture.isNull(); }
    QAbstractButton *removeButton() const { return mRemoveButton; }
    void setEdge(int size);

Q_SIGNALS:
    void removeRequested(const QString &imageId);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void placeRemoveButton();

    QString mImageId;
    QImage mPicture; // the decoded image, scaled down to what a thumbnail can show
    QAbstractButton *mRemoveButton;
};
