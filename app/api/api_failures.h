#pragma once

#include <QString>

#include <chrono>
#include <exception>
#include <optional>
#include <string>

// An exception carrying a text; `what()` gives it as UTF-8.
class TextException : public std::exception {
public:
    explicit TextException(QString text);
    const char *what() const noexcept override;

private:
    std::string mWhat;
};

// The one error type of the backend client: the backend refused a request or answered something the
// client cannot accept. `message` is what screens show.
class MaltroveApiException : public TextException {
public:
    MaltroveApiException(std::optional<int> statusCode, QString code, QString message);

    // "MaltroveApiException(<code>): <message>"
    QString toString() const;

    std::optional<int> statusCode;
    QString code;
    QString message;
};

// The failures below are deliberately not MaltroveApiException: callers show their own generic text for them.
class FailureWithMessage : public TextException {
public:
    explicit FailureWithMessage(QString message) : TextException(message), message(std::move(message)) { }
    QString message;
};

// The request never produced a complete HTTP response (refused, reset, aborted, client closed).
class TransportFailure : public FailureWithMessage {
public:
    using FailureWithMessage::FailureWithMessage;
};

// A body that is not strict UTF-8 JSON (including an empty body).
class DecodeFailure : public FailureWithMessage {
public:
    using FailureWithMessage::FailureWithMessage;
};

// An optional field holding a value of the wrong JSON type.
class TypeFailure : public FailureWithMessage {
public:
    using FailureWithMessage::FailureWithMessage;
};

// Failures the client finds itself. They are MaltroveApiExceptions so that every screen shows their text,
// which says what happened; none carries a status except where an answer with one arrived.

// No byte moved either way for `after`: code "request_timeout".
MaltroveApiException requestTimedOut(std::chrono::milliseconds after);
// An answer body beyond `limit` bytes; reading stopped there: code "response_too_large".
MaltroveApiException responseTooLarge(std::optional<int> status, qint64 limit);
// One event-stream message (or line) beyond `limit` bytes: code "stream_message_too_large".
MaltroveApiException streamMessageTooLarge(qint64 limit);
// JSON nested deeper than `limit` levels, refused before it is built: code "json_too_deep".
MaltroveApiException jsonTooDeep(int limit);
// A POST answered with a redirect, which is not followed: code "redirect_refused".
MaltroveApiException postRedirectRefused(int status, const QString &location);

// Whether asking again may still succeed: no complete answer (refused, reset, cut, timed out) or a server
// error, which passes.
bool isTransientFailure(const std::exception_ptr &failure);

// Whether the backend may have done the work although no answer of its own came: no complete answer, or
// a server error without the backend's error envelope (a gateway's, which may have lost the backend's
// answer). A request that carries a request id can be sent again under that id to find out.
bool leavesOutcomeOpen(const std::exception_ptr &failure);

// What screens show for a failure: a MaltroveApiException's message, else `fallback`.
QString failureMessage(const std::exception_ptr &failure, const QString &fallback);

// A short account of a failure for the log: codes and statuses of backend refusals, the network's own
// words for transport failures. Never the body of an answer, which may repeat what the user wrote.
QString failureSummary(const std::exception_ptr &failure);
