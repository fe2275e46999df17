/*
 * Paints one icon centred in a fixed square, in its disabled look when disabled, and lets mouse
 * events pass through.
 */
#include "widgets/icon_view.h"

#include <QPainter>

IconView::IconView(const QIcon &icon, int edge, QWidget *parent) : QWidget(parent), mIcon(icon)
{
    setFixedSize(edge, edge);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IconView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    mIcon.paint(&painter, rect(), Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
}
