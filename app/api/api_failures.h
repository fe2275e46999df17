#pragma once

#include <QString>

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
