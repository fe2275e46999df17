/*
 * Sends session notifications to the desktop service over D-Bus and turns clicks on them back into
 * session identifiers. Notify is called asynchronously, and its answer brings the identifier that
 * remember() files in two maps, one for each direction. The next notification of a session looks
 * up its identifier to replace the older one, and the service's signals look up the session. Both
 * maps must change together, or clicks would lead to the wrong session.
 */
#include "shell/freedesktop_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
// The action a click on the notification itself invokes.
const QString defaultAction = QStringLiteral("default");

} // namespace

FreedesktopNotifier::FreedesktopNotifier(QDBusConnection bus, QObject *parent) : SessionNotifier(parent), mBus(bus)
{
    // The string-based SLOT signatures must match the slots declared in the header and the
    // argument types of the D-Bus signals; a mismatch shows only at run time.
    mBus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
    mBus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                 SLOT(onNotificationClosed(uint, uint)));
}

void FreedesktopNotifier::notify(const SessionSummary &session, SessionAttentionState state)
{
    if (!mBus.isConnected())
        return;
    // Copied because the answer arrives after this method has returned, when the caller's summary
    // may be gone.
    const QString sessionId = session.sessionId;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    // For a session without a notification, operator[] inserts 0, which the service reads as
    // "create a new one"; another value names the notification to replace. The final -1 leaves the
    // display time to the service.
    call << QStringLiteral("Maltrove") << mNotificationOfSession[sessionId] << QString()
         << sessionNotificationTitle(session) << sessionNotificationBody(state)
         << QStringList{defaultAction, sessionNotificationActionText()}
         // The installed desktop entry gives the service the program's name and icon.
         << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral("maltrove")}} << -1;
    auto *watcher = new QDBusPendingCallWatcher(mBus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, sessionId](QDBusPendingCallWatcher *answered) {
        answered->deleteLater();
        // A failed call leaves both maps as they were.
        const QDBusPendingReply<uint> reply = *answered;
        if (reply.isValid())
            remember(sessionId, reply.value());
    });
}

void FreedesktopNotifier::remember(const QString &sessionId, uint id)
{
    // If a session had 7 and the service now answers 9, the entry for 7 is dropped so that only 9
    // leads to the session. An unchanged identifier keeps its entry.
    const auto previous = mNotificationOfSession.find(sessionId);
    if (previous != mNotificationOfSession.end() && previous->second != id)
        mSessionOfNotification.erase(previous->second);
    mNotificationOfSession[sessionId] = id;
    mSessionOfNotification[id] = sessionId;
}

std::optional<uint> FreedesktopNotifier::notificationIdOf(const QString &sessionId) const
{
    // A stored 0 is only the placeholder notify() inserted before an answer came, so it counts as
    // no notification.
    const auto found = mNotificationOfSession.find(sessionId);
    if (found == mNotificationOfSession.end() || found->second == 0)
        return std::nullopt;
    return found->second;
}

void FreedesktopNotifier::onActionInvoked(uint id, const QString &actionKey)
{
    const auto found = mSessionOfNotification.find(id);
    // Other programs' notifications are announced on the same bus.
    if (found == mSessionOfNotification.end() || actionKey != defaultAction)
        return;
    Q_EMIT sessionActivated(found->second);
}

void FreedesktopNotifier::onNotificationClosed(uint id, uint)
{
    const auto found = mSessionOfNotification.find(id);
    if (found == mSessionOfNotification.end())
        return;
    // The session's entry goes first, because its key is read from the entry the next line erases.
    mNotificationOfSession.erase(found->second);
    mSessionOfNotification.erase(found);
}
