#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

// Keeps the keyboard focus in place while the control holding it is disabled for a moment, as the controls
// that talk to the backend are while it answers. Qt would throw the focus on to the next control and leave
// it there; instead the focus waits on `holder` and goes back once the control is enabled again, unless
// the user has put it somewhere else meanwhile.
class FocusKeeper {
public:
    explicit FocusKeeper(QWidget *holder) : mHolder(holder) {}

    // Runs `update`, which may disable or enable controls inside the holder.
    void keepAcross(const std::function<void()> &update);
    // Gives the keyboard to `control`; while it is disabled, the keyboard waits on the holder for it.
    void focus(QWidget *control);

private:
    QWidget *mHolder;
    QPointer<QWidget> mWaiting;
};

// The first control inside `area` that Tab stops at (shown, taking Tab focus; it may be disabled for now),
// or null.
QWidget *firstTabStop(QWidget *area);
