/*
 * Animates an arc while the widget is visible: a timer started on show and stopped on hide
 * advances mAngle and requests a repaint, which paintArc() draws. That function uses no member
 * state, so other widgets can call it with an angle of their own.
 */
#include "screens/progress_ring.h"

#include "theme/maltrove_style.h"

#include <QPainter>

#include <chrono>

using namespace std::chrono_literals;

ProgressRing::ProgressRing(int diameter, QWidget *parent) : QWidget(parent), mDiameter(diameter)
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    mTicker.setInterval(16ms);
    connect(&mTicker, &QTimer::timeout, this, [this] {
        // At 8 degrees per tick a turn takes 45 ticks, about 720 ms.
        mAngle = (mAngle + stepDegrees) % 360;
        update();
    });
}

QSize ProgressRing::sizeHint() const
{
    return {mDiameter, mDiameter};
}

void ProgressRing::paintArc(QPainter &painter, const QRectF &bounds, int angle, const QColor &color)
{
    const qreal stroke = std::max(2.0, bounds.width() / 10.0);
    QPen pen(color, stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    // The arc breathes between 60 and 240 degrees while it turns, like Material's indeterminate indicator.
    const int phase = (angle * 2) % 360;
    // For example, angle 45 gives phase 90 and span 150, angle 90 the full 240, and angle 135 is
    // back at 150.
    const int span = 60 + (phase < 180 ? phase : 360 - phase);
    // Qt counts in sixteenths of a degree, counter-clockwise; the negated start makes the arc turn
    // clockwise.
    painter.drawArc(bounds.adjusted(stroke, stroke, -stroke, -stroke), -angle * 16, span * 16);
    painter.restore();
}

void ProgressRing::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintArc(painter, rect(), mAngle, qcolor(currentTheme().colorScheme.primary));
}

void ProgressRing::showEvent(QShowEvent *)
{
    mTicker.start();
}

void ProgressRing::hideEvent(QHideEvent *)
{
    mTicker.stop();
}
