#include "screens/home/opening_overlay.h"

#include "screens/progress_ring.h"
#include "theme/maltrove_style.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int maximumCardWidth = 320;
// Room kept beside the card on a window narrower than the card.
constexpr int cardMargin = 16;
// The barrier's dimming: black at the opacity modal barriers use.
constexpr double scrimOpacity = 0.54;

} // namespace

OpeningOverlay::OpeningOverlay(QWidget *parent) : QWidget(parent), mCard(new QWidget(this)), mText(new QLabel(mCard))
{
    setFocusPolicy(Qt::StrongFocus);
    setSurfaceRole(mCard, SurfaceRole::containerHigh);
    mCard->setStyleSheet(QStringLiteral("border-radius: 16px;"));
    mText->setAlignment(Qt::AlignCenter);
    mText->setWordWrap(true);
    setTextStyle(mText, TextStyleRole::bodyLarge);
    auto *cardLayout = new QVBoxLayout(mCard);
    cardLayout->setContentsMargins(24, 24, 24, 24);
    cardLayout->setSpacing(16);
    cardLayout->addWidget(new ProgressRing(40, mCard), 0, Qt::AlignHCenter);
    cardLayout->addWidget(mText);
}

void OpeningOverlay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeCard();
}

bool OpeningOverlay::event(QEvent *event)
{
    // The card's content asks for another size (a theme or font change).
    if (event->type() == QEvent::LayoutRequest)
        placeCard();
    return QWidget::event(event);
}

void OpeningOverlay::placeCard()
{
    // Placed by hand: a centring box layout would size the card by its one-line text and cut the wrapped
    // text's second line.
    const int width = std::min(maximumCardWidth, std::max(0, this->width() - 2 * cardMargin));
    const int height = mCard->hasHeightForWidth() ? mCard->heightForWidth(width) : mCard->sizeHint().height();
    mCard->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

void OpeningOverlay::setText(const QString &text)
{
    if (text == mText->text())
        return;
    mText->setText(text);
    setAccessibleName(text);
    placeCard();
}

void OpeningOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, qRound(255 * scrimOpacity)));
}

// Tapping the barrier does nothing, and nothing reaches what lies below it.
void OpeningOverlay::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void OpeningOverlay::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void OpeningOverlay::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
}

void OpeningOverlay::wheelEvent(QWheelEvent *event)
{
    event->accept();
}

void OpeningOverlay::keyPressEvent(QKeyEvent *event)
{
    event->accept();
}
