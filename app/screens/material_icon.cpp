/*
 * Draws a Material icon as text, by its ligature name, into a transparent pixmap.
 */
#include "screens/material_icon.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>

QString materialIconFontFamily()
{
    return QStringLiteral("Material Icons");
}

QIcon materialIcon(const QString &name, const QColor &color, int pixelSize)
{
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    // Sized in device pixels but painted in logical ones: 18 at ratio 2 gives a 36 by 36 pixmap,
    // which keeps the icon sharp.
    QPixmap pixmap(QSize(pixelSize, pixelSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QFont font(materialIconFontFamily());
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRect(0, 0, pixelSize, pixelSize), Qt::AlignCenter, name);
    painter.end();
    return QIcon(pixmap);
}
