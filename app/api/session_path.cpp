#include "api/session_path.h"

#include <QUrl>

namespace {

// Whether the request line carries `segment` unchanged between two others, as Qt writes request lines.
bool survivesPathNormalisation(const QString &segment)
{
    const QUrl probe(QStringLiteral("http://backend/a/") + segment + QStringLiteral("/b"), QUrl::StrictMode);
    return probe.isValid()
        && probe.toEncoded(QUrl::FullyEncoded | QUrl::NormalizePathSegments) == probe.toEncoded(QUrl::FullyEncoded);
}

} // namespace

QString sessionPath(const QString &sessionId, QStringView suffix)
{
    // Everything outside the unreserved set is encoded, so the segment carries no delimiter of its own.
    const QString segment = QString::fromLatin1(QUrl::toPercentEncoding(sessionId));
    if (segment.isEmpty() || !survivesPathNormalisation(segment))
        throw InvalidSessionIdFailure(QStringLiteral("session id %1 cannot be used in a request path").arg(sessionId));
    return QStringLiteral("/api/v1/sessions/") + segment + suffix.toString();
}
