/*
 * Chooses the notifier for the platform at compile time and supplies the wording the notifiers
 * share, so a session reads the same whether it is announced by the tray or over D-Bus.
 */
#include "shell/session_notifier.h"

#include "screens/session_labels.h"

#ifdef _WIN32
#include "shell/tray_notifier.h"
#else
#include "shell/freedesktop_notifier.h"
#endif

std::shared_ptr<SessionNotifier> makeSessionNotifier()
{
#ifdef _WIN32
    return std::make_shared<TrayNotifier>();
#else
    return std::make_shared<FreedesktopNotifier>(QDBusConnection::sessionBus());
#endif
}

QString sessionNotificationTitle(const SessionSummary &session)
{
    return sessionDisplayTitle(session);
}

QString sessionNotificationBody(SessionAttentionState state)
{
    switch (state) {
    // These three states get a full sentence of their own.
    case SessionAttentionState::finishedUnseen:
        return QStringLiteral("运行已结束");
    case SessionAttentionState::failed:
        return QStringLiteral("运行失败");
    case SessionAttentionState::stalled:
        return QStringLiteral("运行中，但已有一段时间没有新事件");
    // Listed by name instead of under a default, so a compiler that checks enum switches can point
    // out a newly added state. They use the general attention label.
    case SessionAttentionState::idle:
    case SessionAttentionState::running:
    case SessionAttentionState::stopped:
        break;
    }
    return sessionAttentionLabel(state);
}

QString sessionNotificationActionText()
{
    return QStringLiteral("查看会话");
}
