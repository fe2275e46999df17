/*
 * Shows the images waiting to be sent as a row of square thumbnails that scrolls sideways, with a
 * progress hint at its end while a picture is being converted. setImages matches the new list to
 * the existing thumbnails by id, so that a picture already decoded is kept, and creates or
 * discards the rest. A new thumbnail decodes its bytes on the thread pool and repaints itself when
 * the result is back. Its remove button only reports the id through the strip to the mRemove
 * callback; the row changes when setImages is called with another list. Changes of content, mode
 * or width lead to updateHeight, which makes room for the scroll bar.
 */
#include "screens/conversation/pending_chat_image_strip.h"

#include "core/detached_task.h"
#include "screens/progress_ring.h"
#include "theme/maltrove_style.h"
#include "theme/material_icons.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

namespace {

constexpr int thumbnailSpacing = 8;
constexpr qreal cornerRadius = 8;
// Pictures are kept at twice the largest edge, enough for high-density screens.
constexpr int keptPictureEdge = 128;

QString removeImageText()
{
    return QStringLiteral("移除图片");
}

QString convertingText()
{
    return QStringLiteral("正在转换图片…");
}

// The picture scaled and centred to cover a square, or a null image when the bytes are no picture. Touches
// nothing but its argument: it runs on the thread pool.
QImage decodeThumbnail(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Applies the orientation stored in the file. reader.size() is the size before that turn,
    // which makes no difference below because the target is square.
    reader.setAutoTransform(true);
    // Formats that can decode at a smaller size (JPEG) skip most of the work.
    const QSize full = reader.size();
    // Only when both edges are larger, so that the reader is not asked to enlarge. 4000 by 3000 is
    // read as 170 by 128, which still covers the square.
    if (full.isValid() && full.width() > keptPictureEdge && full.height() > keptPictureEdge)
        reader.setScaledSize(full.scaled(keptPictureEdge, keptPictureEdge, Qt::KeepAspectRatioByExpanding));
    const QImage image = reader.read();
    if (image.isNull())
        return image;
    const QImage scaled =
        image.scaled(keptPictureEdge, keptPictureEdge, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // Cuts out the middle: at 170 by 128 the copy starts at x = (170 - 128) / 2 = 21 and y = 0.
    return scaled.copy((scaled.width() - keptPictureEdge) / 2, (scaled.height() - keptPictureEdge) / 2,
                       std::min(keptPictureEdge, scaled.width()), std::min(keptPictureEdge, scaled.height()));
}

// A small cross on a nearly opaque disc of the surface colour, so that it reads over any picture.
class RoundRemoveButton : public QAbstractButton {
public:
    explicit RoundRemoveButton(QWidget *parent) : QAbstractButton(parent)
    {
        setToolTip(removeImageText());
        setAccessibleName(removeImageText());
        setCursor(Qt::PointingHandCursor);
        // Repainted when the pointer comes and goes: the hover tint is drawn by hand.
        setAttribute(Qt::WA_Hover);
        // Reachable with the Tab key, while a click leaves the focus where it was.
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const m3::ColorScheme &scheme = currentTheme().colorScheme;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The focus ring is 2 wide and centred on the disc's edge, so an inset of 1 keeps it
        // inside the widget.
        const QRectF disc = QRectF(rect()).adjusted(1, 1, -1, -1);
        painter.setPen(hasFocus() ? QPen(qcolor(scheme.primary), 2) : QPen(Qt::NoPen));
        painter.setBrush(withOpacity(scheme.surface, underMouse() ? 1.0 : 0.92));
        painter.drawEllipse(disc);
        const int iconEdge = static_cast<int>(disc.width() * 0.7);
        const QRect iconArea(rect().center() - QPoint(iconEdge / 2, iconEdge / 2), QSize(iconEdge, iconEdge));
        materialIcon(QStringLiteral("close"), &m3::ColorScheme::onSurface).paint(&painter, iconArea);
    }
};

} // namespace

PendingImageThumbnail::PendingImageThumbnail(const PendingChatImage &image, int size, QWidget *parent)
    : QWidget(parent),
      mImageId(image.id),
      mRemoveButton(new RoundRemoveButton(this))
{
    // The thumbnail does not remove itself; it stays until the strip gets a list without its id.
    connect(mRemoveButton, &QAbstractButton::clicked, this, [this] { Q_EMIT removeRequested(mImageId); });
    setEdge(size);
    startDetached(decodePicture(this, image.bytes));
}

// Both parameters are taken by value because the coroutine outlives the call that starts it. The
// QPointer becomes null if the widget is deleted during decoding, so it must be tested after the
// co_await and before any use.
QCoro::Task<> PendingImageThumbnail::decodePicture(QPointer<PendingImageThumbnail> thumbnail, QByteArray bytes)
{
    const QImage picture = co_await QtConcurrent::run(decodeThumbnail, bytes);
    // Removed meanwhile: the picture is dropped.
    if (!thumbnail)
        co_return;
    thumbnail->mPicture = picture;
    thumbnail->mState = picture.isNull() ? State::broken : State::shown;
    thumbnail->update();
}

// The size is set first, since placeRemoveButton works from width().
void PendingImageThumbnail::setEdge(int size)
{
    setFixedSize(size, size);
    placeRemoveButton();
}

void PendingImageThumbnail::placeRemoveButton()
{
    // The button keeps 2 pixels from the top and right edges: in a tile 64 wide it is 20 wide and
    // sits at x = 42, in one 48 wide it is 18 wide at x = 28.
    const int edge = width() <= 48 ? 18 : 20;
    mRemoveButton->setGeometry(width() - edge - 2, 2, edge, edge);
}

void PendingImageThumbnail::paintEvent(QPaintEvent *)
{
    const m3::ColorScheme &scheme = currentTheme().colorScheme;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Half a pixel in, so that the outline, 1 wide and centred on this edge, falls within the
    // widget's outermost pixels.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath rounded;
    rounded.addRoundedRect(box, cornerRadius, cornerRadius);
    if (mState == State::shown) {
        // The clip is undone before the outline is drawn; otherwise its outer half would be cut
        // off.
        painter.save();
        painter.setClipPath(rounded);
        painter.drawImage(box, mPicture);
        painter.restore();
    } else {
        // An empty tile while decoding; the broken-image icon on it when the bytes are no picture.
        painter.fillPath(rounded, qcolor(scheme.surfaceContainerHighest));
        if (mState == State::broken) {
            const int iconEdge = width() / 2;
            // For an even width QRect::center() lies just left of the middle, which the added
            // point makes up for: in a tile of 64 it is 31, so the icon of 32 starts at 31 - 16 +
            // 1 = 16, leaving 16 on both sides.
            const QRect iconArea(rect().center() - QPoint(iconEdge / 2, iconEdge / 2) + QPoint(1, 1),
                                 QSize(iconEdge, iconEdge));
            materialIcon(QStringLiteral("broken_image"), &m3::ColorScheme::error).paint(&painter, iconArea);
        }
    }
    painter.setPen(QPen(qcolor(scheme.outlineVariant), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(rounded);
}

// The list starts out empty rather than null, because setImages and later code dereference it
// without a test.
PendingChatImageStrip::PendingChatImageStrip(QWidget *parent)
    : QScrollArea(parent),
      mImages(emptyPendingChatImageList()),
      mRow(new QWidget),
      mRowLayout(new QHBoxLayout(mRow)),
      mConvertingHint(new QWidget(mRow)),
      mConvertingLabel(new QLabel(convertingText(), mConvertingHint))
{
    setFrameShape(QFrame::NoFrame);
    // The row keeps the size its layout asks for (see SetFixedSize below) instead of being fitted
    // to the viewport; that lets it grow wider and scroll.
    setWidgetResizable(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::NoFocus);
    mRow->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    mRowLayout->setContentsMargins(0, 0, 0, 0);
    mRowLayout->setSpacing(thumbnailSpacing);
    mRowLayout->setSizeConstraint(QLayout::SetFixedSize);
    setTextStyle(mConvertingLabel, TextStyleRole::bodySmall);
    setTextColorRole(mConvertingLabel, TextColorRole::onSurfaceVariant);
    mConvertingLabel->setAccessibleName(convertingText());
    auto *hintLayout = new QHBoxLayout(mConvertingHint);
    hintLayout->setContentsMargins(4, 0, 4, 0);
    hintLayout->setSpacing(8);
    hintLayout->addWidget(new ProgressRing(18, mConvertingHint), 0, Qt::AlignVCenter);
    hintLayout->addWidget(mConvertingLabel, 0, Qt::AlignVCenter);
    mConvertingHint->hide();
    mRowLayout->addWidget(mConvertingHint);
    setWidget(mRow);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    updateHeight();
}

std::vector<PendingImageThumbnail *> PendingChatImageStrip::thumbnails() const
{
    std::vector<PendingImageThumbnail *> shown;
    for (int i = 0; i < mRowLayout->count(); ++i) {
        // The converting hint shares the layout; the cast yields null for it and so leaves it out.
        if (auto *thumbnail = qobject_cast<PendingImageThumbnail *>(mRowLayout->itemAt(i)->widget()))
            shown.push_back(thumbnail);
    }
    return shown;
}

void PendingChatImageStrip::setConverting(bool converting)
{
    if (converting == isConverting())
        return;
    mConvertingHint->setVisible(converting);
    // The row must have its new size before the height is worked out from it.
    mRow->adjustSize();
    updateHeight();
}

bool PendingChatImageStrip::isConverting() const
{
    // Not isVisible(), which is also false while the strip or a window above it is hidden and
    // would then misreport the state.
    return !mConvertingHint->isHidden();
}

void PendingChatImageStrip::setImages(const PendingChatImageListPtr &images, bool compact)
{
    const PendingChatImageListPtr next = images ? images : emptyPendingChatImageList();
    if (next == mImages && compact == mCompact)
        return;
    mImages = next;
    mCompact = compact;
    const int edge = thumbnailSize(compact);

    std::map<QString, PendingImageThumbnail *> kept;
    // Deletes the layout's items, not the widgets, which remain children of mRow. Everything is
    // added again below in the order of the new list.
    while (mRowLayout->count() > 0)
        delete mRowLayout->takeAt(0);
    for (const PendingChatImage &image : *mImages) {
        PendingImageThumbnail *thumbnail = nullptr;
        // A match moves from mThumbnails to kept, so what remains in mThumbnails afterwards is no
        // longer wanted. From a, b, c to the list c, a, only b is left over.
        if (auto found = mThumbnails.find(image.id); found != mThumbnails.end()) {
            thumbnail = found->second;
            mThumbnails.erase(found);
        } else {
            thumbnail = new PendingImageThumbnail(image, edge, mRow);
            // Connected for new thumbnails only: a reused one has its connection, and a second
            // would call mRemove twice per click. mRemove is read at the click, so it may be set
            // later.
            connect(thumbnail, &PendingImageThumbnail::removeRequested, this, [this](const QString &id) {
                if (mRemove)
                    mRemove(id);
            });
        }
        thumbnail->setEdge(edge);
        mRowLayout->addWidget(thumbnail);
        kept.emplace(image.id, thumbnail);
    }
    mRowLayout->addWidget(mConvertingHint);
    // Later, not now: the one removed may be the sender of the click that led here.
    for (auto &[id, gone] : mThumbnails) {
        // Deletion waits for the event loop, and the widget, no longer in the layout, would stay
        // visible at its old place until then.
        gone->hide();
        gone->deleteLater();
    }
    mThumbnails = std::move(kept);
    mRow->adjustSize();
    updateHeight();
}

void PendingChatImageStrip::updateHeight()
{
    // As tall as a thumbnail, so that the hint sits on their middle line.
    mConvertingHint->setFixedHeight(thumbnailSize(mCompact));
    // The vertical bar is off, so the viewport's width does not depend on the height set here. The
    // resize event this may cause therefore comes to the same result and the calls settle.
    const bool overflowing = mRow->sizeHint().width() > viewport()->width();
    const int bar = overflowing ? horizontalScrollBar()->sizeHint().height() + 2 : 0;
    setFixedHeight(thumbnailSize(mCompact) + bar);
}

void PendingChatImageStrip::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    updateHeight();
}

void PendingChatImageStrip::wheelEvent(QWheelEvent *event)
{
    // The row only scrolls sideways: an ordinary wheel turn moves it too.
    const QPoint delta = event->angleDelta();
    // The stronger axis wins, so a sideways swipe on a touchpad works as well as a wheel.
    const int steps = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
    QScrollBar *bar = horizontalScrollBar();
    // A usual wheel notch is 120 units, which makes 120 / 40 = 3 single steps; turning away from
    // the user moves left. setValue keeps the result within the bar's range.
    bar->setValue(bar->value() - steps * bar->singleStep() / 40);
    // With nothing to scroll the event is left unaccepted, so that it goes on to the parent.
    event->setAccepted(bar->minimum() != bar->maximum());
}
