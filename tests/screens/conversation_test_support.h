#pragma once

#include "screens/conversation/event_list_view.h"

#include "run_task.h"
#include "theme/maltrove_style.h"
#include "workspace/workspace_preferences.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWheelEvent>

// Helpers for driving the conversation panel's widgets in tests.
namespace conversationtest {

// Lets queued work run: repaints, and the jump to the end that waits for a painted frame.
inline void settle(EventListView &list)
{
    QApplication::processEvents();
    testsupport::runUntil([&] { return (!list.tailScrollScheduled() || !list.isVisible()) && !list.eventsPending(); },
                          std::chrono::seconds(5));
    QApplication::processEvents();
}

// A wheel turn that scrolls the list by `pixels` (positive: towards the end), as a touchpad sends it.
inline void wheel(EventListView &list, int pixels)
{
    const QPointF at(list.viewport()->width() / 2.0, list.viewport()->height() / 2.0);
    QWheelEvent event(at, list.viewport()->mapToGlobal(at), QPoint(0, -pixels), QPoint(0, -pixels * 120 / 40),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list.viewport(), &event);
}

// The top entry and where it is, which must stay put while the list does not follow.
inline std::pair<std::size_t, int> topEntry(const EventListView &list)
{
    const auto rows = list.visibleRows();
    return rows.empty() ? std::pair<std::size_t, int>{0, 0} : std::pair{rows.front().row, rows.front().rect.top()};
}

// Types `text` into `widget` key by key, Chinese included (QTest's key clicks take ASCII only).
inline void type(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// Applies the theme of `preferences` to the application for the scope, then puts the look back for the
// tests that follow.
class ScopedTheme {
public:
    explicit ScopedTheme(const WorkspacePreferences &preferences)
        : mStyleSheet(qApp->styleSheet()), mPalette(QApplication::palette()), mFont(QApplication::font())
    {
        applyTheme(*qApp, themeForWorkspacePreferences(preferences));
        QApplication::processEvents();
    }
    ~ScopedTheme()
    {
        applyTheme(*qApp, themeForWorkspacePreferences(WorkspacePreferences::defaults()));
        qApp->setStyleSheet(mStyleSheet);
        QApplication::setPalette(mPalette);
        QApplication::setFont(mFont);
    }
    ScopedTheme(const ScopedTheme &) = delete;
    ScopedTheme &operator=(const ScopedTheme &) = delete;

private:
    QString mStyleSheet;
    QPalette mPalette;
    QFont mFont;
};

} // namespace conversationtest
