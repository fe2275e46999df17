/*
 * Paints its own box, mark and text, leaving toggling, keys and signals to QCheckBox. The size
 * hint reserves a halo square, a gap and the text; painting and hit testing lay these out from the
 * left edge in the same order, so all three depend on the constants below.
 */
#include "widgets/check_box.h"

#include "theme/maltrove_style.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int haloSize = 32;
constexpr int boxSize = 18;
constexpr int textGap = 4;

} // namespace

CheckBox::CheckBox(const QString &text, QWidget *parent) : QCheckBox(text, parent)
{
    setCursor(Qt::PointingHandCursor);
    // Hover events repaint the box when the mouse enters or leaves, which the halo needs since
    // painting asks underMouse().
    setAttribute(Qt::WA_Hover);
}

QSize CheckBox::sizeHint() const
{
    // A style sheet's font is applied by polishing, so measuring before it could use the wrong
    // font.
    ensurePolished();
    const QSize textSize = fontMetrics().size(Qt::TextShowMnemonic, text());
    return {haloSize + textGap + textSize.width() + 4, std::max(haloSize, textSize.height())};
}

QSize CheckBox::minimumSizeHint() const
{
    return sizeHint();
}

QRect CheckBox::indicatorArea() const
{
    return QRect(0, (height() - haloSize) / 2, haloSize, haloSize);
}

bool CheckBox::hitButton(const QPoint &position) const
{
    const int textWidth = fontMetrics().horizontalAdvance(text());
    // A widget stretched wider than its text ignores clicks in the empty part.
    return QRect(0, 0, haloSize + textGap + textWidth, height()).contains(position);
}

void CheckBox::paintEvent(QPaintEvent *)
{
    const m3::ColorScheme &scheme = currentTheme().colorScheme;
    const bool enabled = isEnabled();
    const bool checked = isChecked();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const QRect area = indicatorArea();
    if (enabled && (underMouse() || hasFocus())) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(checked ? scheme.primary : scheme.onSurface, hasFocus() ? 0.12 : 0.08));
        painter.drawEllipse(area);
    }

    // With the area at 0 to 31 its integer centre is 15, so the box runs from 6.5 to 24.5.
    const QRectF box(area.center().x() - boxSize / 2.0 + 0.5, area.center().y() - boxSize / 2.0 + 0.5, boxSize,
                     boxSize);
    if (checked) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(enabled ? qcolor(scheme.primary) : withOpacity(scheme.onSurface, 0.38));
        painter.drawRoundedRect(box, 2, 2);
        QPainterPath mark;
        mark.moveTo(box.left() + 0.22 * boxSize, box.top() + 0.52 * boxSize);
        mark.lineTo(box.left() + 0.42 * boxSize, box.top() + 0.72 * boxSize);
        mark.lineTo(box.left() + 0.80 * boxSize, box.top() + 0.30 * boxSize);
        painter.setPen(QPen(enabled ? qcolor(scheme.onPrimary) : qcolor(scheme.surface), 2, Qt::SolidLine,
                            Qt::SquareCap, Qt::MiterJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(mark);
    } else {
        // The 2-pixel outline is drawn inside the box.
        painter.setPen(QPen(enabled ? qcolor(scheme.onSurfaceVariant) : withOpacity(scheme.onSurface, 0.38), 2));
        painter.setBrush(Qt::NoBrush);
        // Moving the path in by half the pen's width puts the stroke's outer edge on the box's
        // edge, so both states look equally large.
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 2, 2);
    }

    painter.setPen(enabled ? qcolor(scheme.onSurface) : withOpacity(scheme.onSurface, 0.38));
    // QRect::right() is left + width - 1, hence the + 1: the text starts at 31 + 1 + 4 = 36.
    painter.drawText(QRect(area.right() + 1 + textGap, 0, width() - area.width() - textGap, height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, text());
}
