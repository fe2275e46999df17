/*
 * Shows a row of checkable buttons in an exclusive group and keeps apart the checked button, the
 * last index reported or set (mSelected) and the keyboard focus. A click passes through the group
 * and emits selectionChanged when it differs from mSelected, while setSelectedIndex updates both
 * silently. Keys and focus changes of the buttons arrive in eventFilter, which moves the focus or
 * clicks, and updateTabStop then leaves one button in the Tab order. setSegments drops the
 * selection, so setSelectedIndex has to follow it.
 */
#include "widgets/segmented_button.h"

#include "theme/maltrove_style.h"
#include "theme/material_icons.h"

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace {

// A segment that shows the Material focus indicator while it holds the keyboard focus: a ring in the
// secondary colour just inside its outline, following its rounded or square ends.
class SegmentToolButton : public QToolButton {
public:
    SegmentToolButton(bool roundedStart, bool roundedEnd, QWidget *parent)
        : QToolButton(parent),
          mRoundedStart(roundedStart),
          mRoundedEnd(roundedEnd)
    {
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // The button paints first, so that the ring lies on top of it.
        QToolButton::paintEvent(event);
        if (!hasFocus())
            return;
        constexpr qreal inset = 3.5;
        constexpr qreal thickness = 3;
        // With a 3-pixel pen centred 3.5 pixels in, the ring covers the band from 2 to 5 pixels
        // inside the edge.
        const QRectF ring = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        const qreal radius = ring.height() / 2;
        QPainterPath path;
        // The path runs clockwise from the top left. A rounded end gives up one radius of the
        // straight edges to a half circle: a button 40 high has a ring 33 high and a radius of
        // 16.5.
        path.moveTo(ring.left() + (mRoundedStart ? radius : 0), ring.top());
        path.lineTo(ring.right() - (mRoundedEnd ? radius : 0), ring.top());
        // Qt measures arc angles anticlockwise from three o'clock, so 90 with a sweep of -180 goes
        // from the top round the right side to the bottom. The left end starts at 270 for the same
        // reason.
        if (mRoundedEnd)
            path.arcTo(QRectF(ring.right() - 2 * radius, ring.top(), 2 * radius, 2 * radius), 90, -180);
        else
            path.lineTo(ring.bottomRight());
        path.lineTo(ring.left() + (mRoundedStart ? radius : 0), ring.bottom());
        if (mRoundedStart)
            path.arcTo(QRectF(ring.left(), ring.top(), 2 * radius, 2 * radius), 270, -180);
        else
            path.lineTo(ring.topLeft());
        path.closeSubpath();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(qcolor(currentTheme().colorScheme.secondary), thickness));
        painter.drawPath(path);
    }

private:
    const bool mRoundedStart;
    const bool mRoundedEnd;
};

} // namespace

SegmentedButton::SegmentedButton(QWidget *parent) : QWidget(parent), mGroup(new QButtonGroup(this))
{
    mGroup->setExclusive(true);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // idClicked comes from clicks, not from setChecked. Clicking the checked segment arrives here
    // too, hence the comparison. mSelected is stored before the signal, so a slot that calls
    // setSelectedIndex to refuse the choice has the last word.
    connect(mGroup, &QButtonGroup::idClicked, this, [this](int id) {
        if (id != mSelected) {
            mSelected = id;
            Q_EMIT selectionChanged(id);
        }
    });
}

void SegmentedButton::setSegments(const std::vector<Segment> &segments)
{
    for (QToolButton *button : mButtons) {
        mGroup->removeButton(button);
        delete button;
    }
    mButtons.clear();
    // Nothing is checked after a rebuild, and the first click on any segment is reported.
    mSelected = -1;
    const int count = static_cast<int>(segments.size());
    for (int i = 0; i < count; ++i) {
        // A single segment is both first and last, so it is rounded at both ends.
        auto *button = new SegmentToolButton(i == 0, i == count - 1, this);
        button->setText(segments[i].label);
        if (!segments[i].icon.isEmpty()) {
            // The selected segment shows its own icon (no check mark) in the selected content colour.
            button->setIcon(
                materialIcon(segments[i].icon, &m3::ColorScheme::onSurface, &m3::ColorScheme::onSecondaryContainer));
            button->setIconSize(QSize(18, 18));
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        }
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // "only" is tested first, because a single segment would also match "first".
        const char *position = count == 1 ? "only" : i == 0 ? "first" : i == count - 1 ? "last" : "middle";
        button->setProperty("m3Segment", QString::fromLatin1(position));
        button->installEventFilter(this);
        // The id is the index into mButtons, which lets idClicked and checkedId serve as segment
        // indices.
        mGroup->addButton(button, i);
        layout()->addWidget(button);
        mButtons.push_back(button);
    }
    updateTabStop();
}

int SegmentedButton::count() const
{
    return static_cast<int>(mButtons.size());
}

QToolButton *SegmentedButton::segmentButton(int index) const
{
    return index >= 0 && index < count() ? mButtons[index] : nullptr;
}

int SegmentedButton::selectedIndex() const
{
    return mGroup->checkedId();
}

void SegmentedButton::setSelectedIndex(int index)
{
    // An index out of range, such as -1, leaves the selection as it was.
    if (QToolButton *button = segmentButton(index)) {
        button->setChecked(true);
        mSelected = index;
        updateTabStop();
    }
}

int SegmentedButton::indexOf(const QObject *segment) const
{
    for (int i = 0; i < count(); ++i) {
        if (mButtons[i] == segment)
            return i;
    }
    return -1;
}

bool SegmentedButton::eventFilter(QObject *watched, QEvent *event)
{
    const int index = indexOf(watched);
    if (index < 0)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress: {
        // A button of an exclusive group would choose the segment an arrow key moves to: here arrows only
        // move the focus, so that looking at the choices changes nothing.
        const auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            moveFocus(index, -1);
            return true;
        case Qt::Key_Right:
        case Qt::Key_Down:
            moveFocus(index, 1);
            return true;
        case Qt::Key_Home:
            // Starts one place outside the row, so that the first step lands on the first segment;
            // End does the same from the other side.
            moveFocus(-1, 1);
            return true;
        case Qt::Key_End:
            moveFocus(count(), -1);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // A held key clicks once, and its repeats are consumed here so that they don't reach
            // the button or its parents.
            if (!key->isAutoRepeat())
                mButtons[index]->click();
            return true;
        default:
            break;
        }
        break;
    }
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        // When the focus leaves the row, the stop falls back to the selected segment, so Tab comes
        // back to it.
        updateTabStop();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void SegmentedButton::moveFocus(int from, int step)
{
    const int n = count();
    // At most one round: if all segments are disabled, the focus stays where it is.
    for (int tried = 0, i = from; tried < n; ++tried) {
        // Adding n keeps the result in range, as % keeps the sign in C++: with three segments, 0
        // stepping by -1 gives (-1 + 3) % 3 = 2.
        i = ((i + step) % n + n) % n;
        if (mButtons[i]->isEnabled()) {
            // setFocus works whatever the focus policy, so a segment outside the Tab order can
            // still be reached.
            mButtons[i]->setFocus(step < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
            return;
        }
    }
}

void SegmentedButton::updateTabStop()
{
    const QWidget *focused = QApplication::focusWidget();
    int stop = indexOf(focused);
    if (stop < 0)
        stop = mSelected >= 0 ? mSelected : 0;
    for (int i = 0; i < count(); ++i)
        mButtons[i]->setFocusPolicy(i == stop ? Qt::TabFocus : Qt::NoFocus);
}
