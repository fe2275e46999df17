/*
 * Builds the failures the client finds itself as MaltroveApiExceptions, and judges caught failures
 * for retrying, for screens and for the log. A failure travels as an exception_ptr, and each
 * judging function rethrows it and lets the catch clauses sort it by type. The code text links the
 * two halves: "request_timeout", set by one builder, is what the retry checks look for, as a
 * timeout has no status. leavesOutcomeOpen builds on isTransientFailure and narrows its result.
 * Except for failureSummary, these functions need a non-null failure, because rethrowing a null
 * exception_ptr is undefined.
 */
#include "api/api_failures.h"

TextException::TextException(QString text) : mWhat(text.toStdString())
{
}

const char *TextException::what() const noexcept
{
    // The pointer reads this object's own string, so it is valid only while the exception lives.
    return mWhat.c_str();
}

// The base is initialised first, so its text is built from code and message before the moves below
// empty them. In the initialisers the inner names are the parameters, not the members.
MaltroveApiException::MaltroveApiException(std::optional<int> statusCode, QString code, QString message)
    : TextException(QStringLiteral("MaltroveApiException(%1): %2").arg(code, message)),
      statusCode(statusCode),
      code(std::move(code)),
      message(std::move(message))
{
}

QString MaltroveApiException::toString() const
{
    return QString::fromUtf8(what());
}

namespace {

QString byteSizeText(qint64 bytes)
{
    // The shifts round down: a limit of 64 << 20 reads "64 MB", while 1.5 MB would read "1 MB".
    if (bytes >= (qint64(1) << 20))
        return QStringLiteral("%1 MB").arg(bytes >> 20);
    if (bytes >= 1024)
        return QStringLiteral("%1 KB").arg(bytes >> 10);
    return QStringLiteral("%1 字节").arg(bytes);
}

QString durationText(std::chrono::milliseconds duration)
{
    // Whole seconds are shown as seconds and the rest as milliseconds, so that nothing is rounded
    // away: 30000 gives "30 秒", 1500 gives "1500 毫秒".
    if (duration.count() % 1000 == 0)
        return QStringLiteral("%1 秒").arg(duration.count() / 1000);
    return QStringLiteral("%1 毫秒").arg(duration.count());
}

} // namespace

MaltroveApiException requestTimedOut(std::chrono::milliseconds after)
{
    return MaltroveApiException(std::nullopt, QStringLiteral("request_timeout"),
                                QStringLiteral("Maltrove 后端 %1内没有响应，请求已取消").arg(durationText(after)));
}

MaltroveApiException responseTooLarge(std::optional<int> status, qint64 limit)
{
    return MaltroveApiException(status, QStringLiteral("response_too_large"),
                                QStringLiteral("Maltrove 返回的数据超过 %1，已停止接收").arg(byteSizeText(limit)));
}

MaltroveApiException streamMessageTooLarge(qint64 limit)
{
    return MaltroveApiException(std::nullopt, QStringLiteral("stream_message_too_large"),
                                QStringLiteral("Maltrove SSE 事件超过 %1，已断开并补拉会话事件").arg(byteSizeText(limit)));
}

MaltroveApiException jsonTooDeep(int limit)
{
    return MaltroveApiException(std::nullopt, QStringLiteral("json_too_deep"),
                                QStringLiteral("Maltrove 返回的 JSON 嵌套超过 %1 层，已拒绝").arg(limit));
}

MaltroveApiException postRedirectRefused(int status, const QString &location)
{
    return MaltroveApiException(
        status, QStringLiteral("redirect_refused"),
        QStringLiteral("Maltrove 后端把提交请求重定向到 %1（HTTP %2），提交请求不跟随重定向，请检查后端地址")
            .arg(location.isEmpty() ? QStringLiteral("未知地址") : location)
            .arg(status));
}

bool isTransientFailure(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const TransportFailure &) {
        return true;
    } catch (const MaltroveApiException &error) {
        // A 503 is transient and a 404 is not. The status is tested for presence first, since
        // failures such as json_too_deep carry none.
        return error.code == u"request_timeout" || (error.statusCode && *error.statusCode >= 500);
    } catch (...) {
        return false;
    }
}

bool leavesOutcomeOpen(const std::exception_ptr &failure)
{
    if (!isTransientFailure(failure))
        return false;
    // Only transient failures get here, so a MaltroveApiException is now a timeout or has a status
    // of 500 or more. A 502 with code "http_502" leaves the outcome open; a 500 with a code of
    // another form settles it.
    try {
        std::rethrow_exception(failure);
    } catch (const MaltroveApiException &error) {
        // A server error in the backend's own words is its answer.
        return error.code == u"request_timeout" || error.code.startsWith(u"http_");
    } catch (...) {
        return true; // no complete answer
    }
}

QString failureMessage(const std::exception_ptr &failure, const QString &fallback)
{
    try {
        std::rethrow_exception(failure);
    } catch (const MaltroveApiException &error) {
        // The member, not what(), which would put the class name and code in front of the text.
        return error.message;
    } catch (...) {
        return fallback;
    }
}

QString failureSummary(const std::exception_ptr &failure)
{
    if (!failure)
        return QStringLiteral("no failure");
    try {
        std::rethrow_exception(failure);
    } catch (const MaltroveApiException &error) {
        // Gives "response_too_large (HTTP 200)" with a status and "json_too_deep" without; the
        // message is left out.
        return error.statusCode ? QStringLiteral("%1 (HTTP %2)").arg(error.code).arg(*error.statusCode) : error.code;
    } catch (const TransportFailure &error) {
        // This clause and the next must stay above FailureWithMessage, their base, which would
        // otherwise catch both and log a DecodeFailure's own message.
        return QStringLiteral("transport failure: %1").arg(error.message);
    } catch (const DecodeFailure &) {
        return QStringLiteral("an answer that is not UTF-8 JSON");
    } catch (const FailureWithMessage &error) {
        return error.message;
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("an unknown failure");
    }
}
