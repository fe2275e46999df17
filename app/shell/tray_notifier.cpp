/*
 * Shows session notifications as messages of a single tray icon, created at the first notification
 * and reused afterwards. Clicks carry no session, so they lead to the one notified last.
 */
#include "shell/tray_notifier.h"

#include <QApplication>
#include <QSystemTrayIcon>

TrayNotifier::TrayNotifier(QObject *parent) : SessionNotifier(parent)
{
}

TrayNotifier::~TrayNotifier()
{
    // The icon has no parent to delete it; if none was created, deleting null does nothing.
    delete mTray;
}

void TrayNotifier::notify(const SessionSummary &session, SessionAttentionState state)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    if (!mTray) {
        mTray = new QSystemTrayIcon(QApplication::windowIcon());
        mTray->setToolTip(QStringLiteral("Maltrove"));
        connect(mTray, &QSystemTrayIcon::messageClicked, this, [this] {
            if (!mLastSessionId.isEmpty())
                Q_EMIT sessionActivated(mLastSessionId);
        });
        // A click on the icon itself also leads to the session that asked last.
        connect(mTray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // Trigger is a plain click; other activations, such as opening the context menu, are
            // ignored.
            if (reason == QSystemTrayIcon::Trigger && !mLastSessionId.isEmpty())
                Q_EMIT sessionActivated(mLastSessionId);
        });
        mTray->show();
    }
    // Set before the message shows. After notifications for A and then B, a click reports B, even
    // on A's message.
    mLastSessionId = session.sessionId;
    mTray->showMessage(sessionNotificationTitle(session), sessionNotificationBody(state),
                       state == SessionAttentionState::failed ? QSystemTrayIcon::Warning
                                                              : QSystemTrayIcon::Information);
}
