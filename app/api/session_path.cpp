#include "api/session_path.h"

#include <QUrl>

QString sessionPath(const QString &sessionId, QStringView suffix)
{
    if (sessionId.isEmpty() || sessionId == u"." || sessionId == u"..")
        throw InvalidSessionIdFailure(QStringLiteral("session id %1 cannot be used in a request path").arg(sessionId));
    // Everything outside the unreserved set is encoded, so the segment carries no delimiter of its own.
    const QByteArray segment = QUrl::toPercentEncoding(sessionId);
    return QStringLiteral("/api/v1/sessions/") + QString::fromLatin1(segment) + suffix.toString();
}
