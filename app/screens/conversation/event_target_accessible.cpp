/*
 * Answers assistive tools about one target inside a list entry by asking the view each time. The
 * object keeps no text or geometry, just the row and a copy of the target to look them up with.
 * isValid searches for that target among those the row offers now; text, rect, state and doAction
 * check it first and give an empty or invalid answer, or do nothing, once it is gone. Pressing and
 * focusing are handed on to the view.
 */
#include "screens/conversation/event_target_accessible.h"

#include "screens/conversation/event_list_view.h"

#include <QWindow>

#include <algorithm>

using Kind = EventListItem::Target::Kind;

EventTargetAccessible::EventTargetAccessible(EventListView *view, std::size_t row, EventListItem::Target target,
                                             QAccessibleInterface *entry)
    : mView(view), mRow(row), mTarget(std::move(target)), mEntry(entry)
{
}

bool EventTargetAccessible::isValid() const
{
    // The QPointer turns null once the view is deleted, so it is tested before the row is asked.
    if (!mView)
        return false;
    const std::vector<EventListItem::Target> targets = mView->targetsOf(mRow);
    return std::any_of(targets.begin(), targets.end(),
                       [&](const EventListItem::Target &target) { return target.sameAs(mTarget); });
}

QWindow *EventTargetAccessible::window() const
{
    return mView ? mView->window()->windowHandle() : nullptr;
}

QString EventTargetAccessible::text(QAccessible::Text kind) const
{
    if (!isValid())
        return QString();
    switch (mTarget.kind) {
    case Kind::link:
        // The range excludes its end: a link from 4 to 9 is named by the 5 characters from 4 on.
        if (kind == QAccessible::Name)
            return mView->rowText(mRow).mid(mTarget.text.start, mTarget.text.end - mTarget.text.start);
        return kind == QAccessible::Description ? mTarget.link : QString();
    case Kind::copyCode:
        return kind == QAccessible::Name ? QStringLiteral("复制代码") : QString();
    case Kind::toggleOutput:
        if (kind != QAccessible::Name)
            return QString();
        return mView->toolOutputShown(mRow) ? QStringLiteral("收起输出") : QStringLiteral("展开输出");
    default:
        return QString();
    }
}

QRect EventTargetAccessible::rect() const
{
    if (!isValid())
        return {};
    // A target may cover several rectangles; the one box around them is reported.
    QRect bounds;
    for (const QRect &rect : mView->targetRects(mRow, mTarget))
        bounds |= rect;
    // Without rectangles the box is null, and mapping it would give a screen position to something
    // that shows nowhere. Only the corner is mapped, as the size stays the same.
    return bounds.isNull() ? QRect() : QRect(mView->viewport()->mapToGlobal(bounds.topLeft()), bounds.size());
}

QAccessible::Role EventTargetAccessible::role() const
{
    return mTarget.kind == Kind::link ? QAccessible::Link : QAccessible::Button;
}

// Uses the view without a null check, so call it only after isValid has passed, as state does.
bool EventTargetAccessible::focused() const
{
    const std::optional<EventListView::RowTarget> &focused = mView->focusedTarget();
    return mView->hasFocus() && focused && focused->row == mRow && focused->target.sameAs(mTarget);
}

QAccessible::State EventTargetAccessible::state() const
{
    QAccessible::State state;
    if (!isValid()) {
        state.invalid = true;
        return state;
    }
    state.focusable = true;
    state.focused = focused();
    state.linked = mTarget.kind == Kind::link;
    if (mTarget.kind == Kind::toggleOutput) {
        state.expandable = true;
        state.expanded = mView->toolOutputShown(mRow);
        state.collapsed = !state.expanded;
    }
    // A target without rectangles stays valid and focusable, but is reported as not to be seen.
    state.invisible = mView->targetRects(mRow, mTarget).empty();
    state.offscreen = state.invisible;
    return state;
}

void *EventTargetAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The cast is needed because the action interface is a second base with its own address, and
    // the caller reads the void pointer as that type.
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
}

QStringList EventTargetAccessible::actionNames() const
{
    return {pressAction(), setFocusAction()};
}

void EventTargetAccessible::doAction(const QString &actionName)
{
    if (!isValid())
        return;
    if (actionName == pressAction())
        mView->activateTarget(mRow, mTarget);
    else if (actionName == setFocusAction())
        mView->focusTarget(mRow, mTarget);
}

QStringList EventTargetAccessible::keyBindingsForAction(const QString &actionName) const
{
    return actionName == pressAction() ? QStringList{QStringLiteral("Return")} : QStringList{};
}
