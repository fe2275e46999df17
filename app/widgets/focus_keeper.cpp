/*
 * Notes the focused control before the update, since disabling it makes Qt move the focus, and
 * checks afterwards whether it was disabled. If so, the holder takes the keyboard and mWaiting
 * remembers the control until a later update finds it enabled and visible.
 */
#include "widgets/focus_keeper.h"

#include <utility>

void FocusKeeper::keepAcross(const std::function<void()> &update)
{
    // The window's own focus widget: it is what comes back when the window is active again.
    QWidget *focused = mHolder->window()->focusWidget();
    if (focused != mHolder)
        mWaiting = nullptr; // the user has moved on, or nothing waits
    // Focus on the holder itself or outside it is not ours to keep.
    if (focused == mHolder || !mHolder->isAncestorOf(focused))
        focused = nullptr;

    update();

    if (mWaiting) {
        if (mWaiting->isEnabled() && mWaiting->isVisible())
            std::exchange(mWaiting, nullptr)->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (focused && !focused->isEnabled()) {
        mWaiting = focused;
        mHolder->setFocus(Qt::OtherFocusReason);
    }
}

void FocusKeeper::focus(QWidget *control)
{
    if (control->isEnabled()) {
        mWaiting = nullptr;
        control->setFocus(Qt::OtherFocusReason);
        return;
    }
    mWaiting = control;
    mHolder->setFocus(Qt::OtherFocusReason);
}

QWidget *firstTabStop(QWidget *area)
{
    for (QWidget *widget = area->nextInFocusChain(); widget && widget != area; widget = widget->nextInFocusChain()) {
        if (!area->isAncestorOf(widget))
            continue;
        // Visibility is judged up to the window, so a control counts even before the window is
        // shown.
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisibleTo(area->window())
            && !widget->focusProxy())
            return widget;
    }
    return nullptr;
}
