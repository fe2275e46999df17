/*
 * Draws one line of status text inside a capsule outline, both in a colour taken from the current
 * theme at paint time. setStatus stores the state and asks for a new layout and a repaint; the
 * size hints and paintEvent then work from the stored text. Hints and painting share the padding
 * constants, so the width measured for the text is the width it is later given.
 */
#include "screens/conversation/status_pill.h"

#include "theme/maltrove_style.h"
#include "theme/tonal_palette.h"

#include <QEvent>
#include <QPainter>

namespace {

constexpr int horizontalPadding = 10;
constexpr int verticalPadding = 3;

// Material 3 has no success role; a green of the scheme's tones reads on both light and dark surfaces.
QColor positiveColor(const MaltroveTheme &theme)
{
    // Built once on first use; only the tone follows the theme.
    static const m3::TonalPalette green = m3::TonalPalette::fromHueAndChroma(145.0, 48.0);
    return qcolor(green.tone(theme.isDark ? 80 : 40));
}

} // namespace

StatusPill::StatusPill(QWidget *parent) : QWidget(parent)
{
    setTextStyle(this, TextStyleRole::labelSmall);
    // Maximum lets a layout shrink the pill below its hint but not stretch it.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void StatusPill::setStatus(bool positive, const QString &text)
{
    // An unchanged status costs no relayout or repaint.
    if (positive == mPositive && text == mText)
        return;
    mPositive = positive;
    mText = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

QColor StatusPill::color() const
{
    const MaltroveTheme &theme = currentTheme();
    return mPositive ? positiveColor(theme) : qcolor(theme.colorScheme.error);
}

QSize StatusPill::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The extra 2 is the outline, one pixel a side. A text 40 wide gives 40 + 20 + 2 = 62;
    // painting takes 11 off each side and has 40 again, so nothing is cut at this size.
    return QSize(metrics.horizontalAdvance(mText) + 2 * horizontalPadding + 2,
                 metrics.height() + 2 * verticalPadding + 2);
}

QSize StatusPill::minimumSizeHint() const
{
    // Room for the ellipsis alone, at the full height.
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(QChar(0x2026)) + 2 * horizontalPadding + 2, sizeHint().height());
}

void StatusPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = color();
    // Half a pixel inwards keeps the whole one-pixel stroke inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(tint, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    const QRect textArea = rect().adjusted(horizontalPadding + 1, 0, -horizontalPadding - 1, 0);
    painter.setPen(tint);
    painter.drawText(textArea, Qt::AlignCenter,
                     QFontMetrics(font()).elidedText(mText, Qt::ElideRight, textArea.width()));
}

void StatusPill::changeEvent(QEvent *event)
{
    // Both hints are measured with the font.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}
