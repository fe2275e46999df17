#pragma once

#include "api/api_failures.h"

#include <QString>
#include <QStringView>

// An identifier that no request line can carry as it is. Qt normalises the path of every request it sends:
// "." and ".." segments go (and, in Qt 6.4, any two-character segment that starts with "."), and a dot
// cannot be protected by percent-encoding because QUrl always decodes "%2E". Such an identifier would
// reach another endpoint, so it is refused before anything is sent. The backend's own identifiers are
// URL-safe Base64 and never start with a dot.
class InvalidSessionIdFailure : public FailureWithMessage {
public:
    using FailureWithMessage::FailureWithMessage;
};

// "/api/v1/sessions/<id><suffix>" with the identifier percent-encoded as exactly one path segment, so that
// "/", "?", "#" or "%" in it stay data. `suffix` is a fixed path tail such as "/events" (or empty).
// Throws InvalidSessionIdFailure for an identifier that the request line would not carry unchanged.
QString sessionPath(const QString &sessionId, QStringView suffix = {});
