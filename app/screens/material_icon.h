#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

// The font family of the Material icons; an icon is drawn from its ligature name (e.g. "login").
QString materialIconFontFamily();

// An icon drawn from the Material icon font by ligature name.
QIcon materialIcon(const QString &name, const QColor &color, int pixelSize = 18);
