/*
 * Draws a dot whose colour is looked up from the current theme at each paint, so a theme change
 * needs no more than a repaint. setStatus stores tone and label together and passes the label on
 * to accessibility and the tooltip.
 */
#include "widgets/status_dot.h"

#include "theme/maltrove_style.h"
#include "theme/tonal_palette.h"

#include <QPainter>

namespace {

constexpr int dotSize = 10;
constexpr int boxSize = 16;

// Material 3 has no success or warning roles; a green and an amber of the scheme's tones read on both
// light and dark surfaces.
QColor paletteColor(double hue, double chroma, bool dark)
{
    // The lighter tone 80 stands out on dark surfaces, the darker 50 on light ones.
    return qcolor(m3::TonalPalette::fromHueAndChroma(hue, chroma).tone(dark ? 80 : 50));
}

} // namespace

StatusDot::StatusDot(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatusDot::setStatus(Tone tone, const QString &label)
{
    // Repeating the same status costs no repaint or accessibility update.
    if (tone == mTone && label == mLabel)
        return;
    mTone = tone;
    mLabel = label;
    setAccessibleName(label);
    setToolTip(label);
    update();
}

QColor StatusDot::color() const
{
    const MaltroveTheme &theme = currentTheme();
    const m3::ColorScheme &scheme = theme.colorScheme;
    switch (mTone) {
    case Tone::quiet:
        return qcolor(scheme.outline);
    case Tone::neutral:
        return qcolor(scheme.onSurfaceVariant);
    case Tone::active:
        return qcolor(scheme.primary);
    case Tone::positive:
        return paletteColor(145.0, 48.0, theme.isDark);
    case Tone::warning:
        return paletteColor(70.0, 60.0, theme.isDark);
    case Tone::error:
        return qcolor(scheme.error);
    }
    // Reached only by a value outside the enumeration.
    return qcolor(scheme.outline);
}

QSize StatusDot::sizeHint() const
{
    return QSize(boxSize, boxSize);
}

void StatusDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // In a 16-pixel box the dot starts at (16 - 10) / 2 = 3.
    const QRectF dot(QPointF((width() - dotSize) / 2.0, (height() - dotSize) / 2.0), QSizeF(dotSize, dotSize));
    if (mTone == Tone::quiet) {
        painter.setPen(QPen(color(), 1.5));
        painter.setBrush(Qt::NoBrush);
        // Half the 1.5-pixel pen lies outside its path, so this inset keeps the ring as wide as
        // the filled dots.
        painter.drawEllipse(dot.adjusted(0.75, 0.75, -0.75, -0.75));
        return;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(color());
    painter.drawEllipse(dot);
}
