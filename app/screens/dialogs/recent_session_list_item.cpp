/*
 * A button that lays out labels and a marker as one row and paints its own background and outline
 * behind them. The texts are filled in once from the summary, so a row does not follow later
 * changes of its session. Mouse and keyboard both end in the clicked signal, which runs the action
 * given to the constructor. Painting derives the look from the button's live state (pressed,
 * hovered, focused) and from whether the row is active.
 */
#include "screens/dialogs/recent_session_list_item.h"

#include "screens/session_attention_marker.h"
#include "screens/session_labels.h"
#include "session/session_event_texts.h"
#include "theme/maltrove_style.h"
#include "widgets/elided_label.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr qreal cornerRadius = 12;

ElidedLabel *rowLabel(TextStyleRole style, TextColorRole color, QWidget *parent)
{
    auto *label = new ElidedLabel(parent);
    setTextStyle(label, style);
    setTextColorRole(label, color);
    // Clicks on the texts are clicks on the row.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

RecentSessionListItem::RecentSessionListItem(const SessionSummary &session, bool active, SessionAttention attention,
                                             std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent),
      mSessionId(session.sessionId),
      mActive(active),
      mTitle(rowLabel(TextStyleRole::titleMedium, TextColorRole::onSurface, this)),
      mSubtitle(rowLabel(TextStyleRole::bodyMedium, TextColorRole::onSurfaceVariant, this)),
      mTime(rowLabel(TextStyleRole::bodySmall, TextColorRole::onSurfaceVariant, this)),
      mMarker(new SessionAttentionMarker(this)),
      mExecution(
          rowLabel(TextStyleRole::labelMedium, active ? TextColorRole::primary : TextColorRole::onSurfaceVariant, this))
{
    // Strong focus accepts both Tab and clicks, so the keys work on a row reached either way.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Rows take the width offered but keep the height their layout asks for.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    const QString title = sessionDisplayTitle(session);
    mTitle->setText(title);
    mSubtitle->setText(sessionSubtitle(session));
    mTime->setText(sessionLastActiveLabel(session));
    mExecution->setText(sessionExecutionLabel(session));
    mExecution->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    mMarker->setAttention(attention);
    // Like the labels, the marker lets the mouse through, so that hovering or pressing it counts
    // for the row.
    mMarker->setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(title);
    // Read back from the labels and the marker, so this has to come after they are filled. It
    // gives a screen reader the whole row as one description, in the order shown.
    setAccessibleDescription(
        QStringList{mSubtitle->text(), mTime->text(), mMarker->label(), mExecution->text()}.join(u'，'));

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(mTitle);
    texts->addWidget(mSubtitle);
    texts->addWidget(mTime);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(16);
    // The texts get the spare width; the state at the end takes just what it needs.
    row->addLayout(texts, 1);
    auto *state = new QHBoxLayout;
    state->setSpacing(4);
    state->addWidget(mMarker, 0, Qt::AlignVCenter);
    state->addWidget(mExecution, 0, Qt::AlignVCenter);
    row->addLayout(state);
    // A long state label is cut rather than squeezing the title.
    mExecution->setMaximumWidth(160);

    // An empty std::function throws when called, so a row without an action ignores the click.
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

void RecentSessionListItem::paintEvent(QPaintEvent *)
{
    const m3::ColorScheme &scheme = currentTheme().colorScheme;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Pressed wins over hovered, and hovered over idle. An active row goes from 12 to 16 percent
    // primary under the mouse, another row from transparent to 8 percent onSurface; pressed, both
    // use 10 percent onSurface.
    QColor fill = mActive ? withOpacity(scheme.primary, 0.12) : QColor(Qt::transparent);
    if (isDown())
        fill = withOpacity(scheme.onSurface, 0.10);
    else if (underMouse())
        fill = mActive ? withOpacity(scheme.primary, 0.16) : withOpacity(scheme.onSurface, 0.08);
    painter.setBrush(fill);
    // The focused row gets a heavier outline, so that the keyboard's place in the list is always visible.
    const bool focused = hasFocus();
    const QColor outline = mActive || focused ? qcolor(scheme.primary) : qcolor(scheme.outlineVariant);
    painter.setPen(QPen(outline, focused ? 2.0 : 1.0));
    // A stroke spreads half its width to each side of its path. The 2.0 pen therefore needs an
    // inset of 1, the 0.5 of the box plus 0.5 more, or its outer edge would be clipped.
    const QRectF outlined = focused ? box.adjusted(0.5, 0.5, -0.5, -0.5) : box;
    painter.drawRoundedRect(outlined, cornerRadius, cornerRadius);
}

void RecentSessionListItem::keyPressEvent(QKeyEvent *event)
{
    // Both Enter keys click at once, and auto-repeat is left out so that holding the key runs the
    // action once. Returning leaves the event accepted, so it does not travel on to the dialog.
    // Other keys, Space among them, go to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void RecentSessionListItem::enterEvent(QEnterEvent *event)
{
    // The fill depends on underMouse(), so the row must be repainted when the pointer comes in.
    update();
    QAbstractButton::enterEvent(event);
}

void RecentSessionListItem::leaveEvent(QEvent *event)
{
    // Repainted again here, or the hover fill would stay behind after the pointer has left.
    update();
    QAbstractButton::leaveEvent(event);
}
