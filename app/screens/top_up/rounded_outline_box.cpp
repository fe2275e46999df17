/*
 * Draws a rounded border and clips the content widget to match it. The layout leaves the border's
 * width free on each side, paintEvent() strokes the outline there, and resizeEvent() rebuilds the
 * content's mask for each new size.
 */
#include "screens/top_up/rounded_outline_box.h"

#include "theme/maltrove_style.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr int borderWidth = 1;

} // namespace

RoundedOutlineBox::RoundedOutlineBox(QWidget *content, int radius, QWidget *parent)
    : QWidget(parent),
      mContent(content),
      mRadius(radius)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(borderWidth, borderWidth, borderWidth, borderWidth);
    layout->addWidget(content);
}

void RoundedOutlineBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(qcolor(currentTheme().colorScheme.outlineVariant), borderWidth));
    painter.setBrush(Qt::NoBrush);
    // A pen stroke is centred on its path, so the path moves in by half the width. With a width of
    // 1, a box 100 wide is outlined from 0.5 to 99.5 and the stroke stays inside it.
    const qreal inset = borderWidth / 2.0;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), mRadius, mRadius);
}

void RoundedOutlineBox::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The content's corners would otherwise cover the rounded border.
    const QSizeF contentSize = size().shrunkBy(QMargins(borderWidth, borderWidth, borderWidth, borderWidth));
    QPainterPath shape;
    // The mask uses the content's own coordinates and so starts at (0, 0). Its radius is smaller
    // by the border width, 3 for a box radius of 4, which keeps both curves concentric.
    shape.addRoundedRect(QRectF(QPointF(0, 0), contentSize), mRadius - borderWidth, mRadius - borderWidth);
    mContent->setMask(QRegion(shape.toFillPolygon().toPolygon()));
}
