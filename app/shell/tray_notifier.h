#pragma once

#include "shell/session_notifier.h"

class QSystemTrayIcon;

// Notifications as the system tray's messages (Windows). The tray shows one message at a time, so a
// click on the message is about the session notified last. The tray icon appears with the first message.
class TrayNotifier : public SessionNotifier {
    Q_OBJECT

public:
    explicit TrayNotifier(QObject *parent = nullptr);
    ~TrayNotifier() override;

    void notify(const SessionSummary &session, SessionAttentionState state) override;

private:
    QSystemTrayIcon *mTray = nullptr;
    QString mLastSessionId;
};
