/*
 * Fills a fixed one-pixel height with a colour read at each paint, so a new theme needs only a
 * repaint.
 */
#include "widgets/divider.h"

#include "theme/maltrove_style.h"

#include <QPainter>

Divider::Divider(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), qcolor(currentTheme().colorScheme.outlineVariant));
}
