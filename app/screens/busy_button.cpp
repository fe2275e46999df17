#include "screens/busy_button.h"

#include "screens/progress_ring.h"
#include "theme/maltrove_style.h"

#include <QPainter>
#include <QPixmap>

#include <chrono>

using namespace std::chrono_literals;

BusyButton::BusyButton(const QIcon &icon, const QString &text, QWidget *parent)
    : QPushButton(icon, text, parent),
      mIcon(icon)
{
    mTicker.setInterval(16ms);
    connect(&mTicker, &QTimer::timeout, this, &BusyButton::showNextRingFrame);
}

void BusyButton::setBusy(bool busy)
{
    setEnabled(!busy);
    if (busy == isBusy())
        return;
    if (busy) {
        mTicker.start();
        showNextRingFrame();
    } else {
        mTicker.stop();
        setIcon(mIcon);
    }
}

void BusyButton::showNextRingFrame()
{
    mAngle = (mAngle + ProgressRing::stepDegrees) % 360;
    const QSize size = iconSize();
    const qreal ratio = devicePixelRatioF();
    QPixmap frame(size * ratio);
    frame.setDevicePixelRatio(ratio);
    frame.fill(Qt::transparent);
    QPainter painter(&frame);
    // The ring stands where the icon stood, in the colour of the disabled button's text.
    ProgressRing::paintArc(painter, QRectF(QPointF(0, 0), QSizeF(size)), mAngle,
                           withOpacity(currentTheme().colorScheme.onSurface, 0.38));
    painter.end();
    // The same pixmap for the disabled mode, so that the ring is not greyed out.
    QIcon icon;
    icon.addPixmap(frame, QIcon::Normal);
    icon.addPixmap(frame, QIcon::Disabled);
    setIcon(icon);
}
