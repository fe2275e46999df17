/*
 * Paints a two-state switch at a fixed size, with colours and handle position taken from the
 * checked, enabled, hover and focus state at each paint. QAbstractButton does the toggling and the
 * signals, so no state is kept here.
 */
#include "widgets/switch_button.h"

#include "theme/maltrove_style.h"

#include <QPainter>

namespace {

constexpr int trackWidth = 52;
constexpr int trackHeight = 32;

} // namespace

SwitchButton::SwitchButton(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Makes Qt repaint when the pointer enters or leaves, which the halo depends on.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SwitchButton::sizeHint() const
{
    return {trackWidth, trackHeight};
}

bool SwitchButton::hitButton(const QPoint &position) const
{
    return rect().contains(position);
}

void SwitchButton::paintEvent(QPaintEvent *)
{
    const m3::ColorScheme &scheme = currentTheme().colorScheme;
    const bool on = isChecked();
    const bool enabled = isEnabled();

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    QColor trackFill = on ? qcolor(scheme.primary) : qcolor(scheme.surfaceContainerHighest);
    QColor handle = on ? qcolor(scheme.onPrimary) : qcolor(scheme.outline);
    // Disabled replaces both colours, yet on and off remain distinguishable.
    if (!enabled) {
        trackFill = on ? withOpacity(scheme.onSurface, 0.12) : withOpacity(scheme.surfaceContainerHighest, 0.12);
        handle = on ? qcolor(scheme.surface) : withOpacity(scheme.onSurface, 0.38);
    }
    painter.setBrush(trackFill);
    constexpr qreal radius = trackHeight / 2.0;
    if (on) {
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(0, 0, trackWidth, trackHeight), radius, radius);
    } else {
        // The off track is outlined; the 2-pixel pen is drawn inside its bounds.
        painter.setPen(QPen(enabled ? qcolor(scheme.outline) : withOpacity(scheme.onSurface, 0.12), 2));
        // The path is inset by half the pen, and its radius shrinks from 16 to 15 to stay
        // concentric with the track's ends.
        painter.drawRoundedRect(QRectF(1, 1, trackWidth - 2, trackHeight - 2), radius - 1, radius - 1);
    }

    // Focus and hover show as a faint halo around the handle.
    const qreal diameter = on ? 24 : 16;
    // The handle's centre is 16 pixels from the end it rests at: x = 36 when on, 16 when off.
    const QPointF centre(on ? trackWidth - trackHeight / 2.0 : trackHeight / 2.0, trackHeight / 2.0);
    if (enabled && (underMouse() || hasFocus())) {
        painter.setPen(Qt::NoPen);
        // Focus takes precedence over hover when both apply.
        painter.setBrush(withOpacity(on ? scheme.primary : scheme.onSurface, hasFocus() ? 0.10 : 0.08));
        painter.drawEllipse(centre, trackHeight / 2.0 - 1, trackHeight / 2.0 - 1);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(handle);
    // Drawn last, over the halo.
    painter.drawEllipse(centre, diameter / 2, diameter / 2);
}
