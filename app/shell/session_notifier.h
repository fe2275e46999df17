#pragma once

#include "controller/desktop_notifier.h"

#include <QObject>
#include <QString>

#include <memory>

// A desktop notifier of the shell: the controller notifies through it, and a click on one of its
// notifications comes back as `sessionActivated`, which the shell turns into showing that session.
class SessionNotifier : public QObject, public DesktopNotifier {
    Q_OBJECT

public:
    using QObject::QObject;

Q_SIGNALS:
    void sessionActivated(const QString &sessionId);
};

// The platform's notifier: the system tray's messages on Windows, the desktop notification service over
// D-Bus elsewhere.
std::shared_ptr<SessionNotifier> makeSessionNotifier();

// What a notification says: the session's title, and what happened.
QString sessionNotificationTitle(const SessionSummary &session);
QString sessionNotificationBody(SessionAttentionState state);
// The label of the action that shows the session.
QString sessionNotificationActionText();
