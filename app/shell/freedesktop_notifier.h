#pragma once

#include "shell/session_notifier.h"

#include <QDBusConnection>

#include <map>
#include <optional>

class QDBusPendingCallWatcher;

// Notifications through the desktop's notification service (org.freedesktop.Notifications) on the given
// bus. Calls never wait for the service: without one, notifying does nothing. A session's newer
// notification replaces its older one; a click on one (its default action) reports the session.
class FreedesktopNotifier : public SessionNotifier {
    Q_OBJECT

public:
    explicit FreedesktopNotifier(QDBusConnection bus, QObject *parent = nullptr);

    void notify(const SessionSummary &session, SessionAttentionState state) override;

    // The service's identifier of the session's notification, once the service has answered.
    std::optional<uint> notificationIdOf(const QString &sessionId) const;

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    void remember(const QString &sessionId, uint id);

    QDBusConnection mBus;
    std::map<uint, QString> mSessionOfNotification;
    std::map<QString, uint> mNotificationOfSession;
};
