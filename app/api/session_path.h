#pragma once

#include "api/api_failures.h"

#include <QString>
#include <QStringView>

// An identifier that cannot be placed into a request path as one segment: empty, "." or "..". The
// URL layer turns an encoded dot segment back into a real one and removes it, so such an identifier
// would reach another endpoint; it is refused before anything is sent.
class InvalidSessionIdFailure : public FailureWithMessage {
public:
    using FailureWithMessage::FailureWithMessage;
};

// "/api/v1/sessions/<id><suffix>" with the identifier percent-encoded as exactly one path segment, so that
// "/", "?", "#" or "%" in it stay data. `suffix` is a fixed path tail such as "/events" (or empty).
// Throws InvalidSessionIdFailure for an identifier that cannot be one segment.
QString sessionPath(const QString &sessionId, QStringView suffix = {});
