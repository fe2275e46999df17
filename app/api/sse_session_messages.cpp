#include "api/sse_session_messages.h"

#include "api/json_parse.h"
#include "api/json_readers.h"

namespace {

using namespace std::string_view_literals;

// `capacity`: how many bytes from text.data() may be read (a message buffer's capacity), so that the
// parser can read ahead without copying the text first.
Json decodeJsonMap(std::string_view text, std::size_t capacity)
{
    Json decoded = parseJson(text, capacity, false);
    if (!decoded.is_object()) {
        // A parse failure comes back as a discarded value, which is not an object either.
        throw MaltroveApiException(std::nullopt, QStringLiteral("invalid_stream_event"),
                                   QStringLiteral("Maltrove SSE 事件格式不正确"));
    }
    return decoded;
}

Json decodeJsonMap(const std::string &text)
{
    return decodeJsonMap(text, text.capacity());
}

} // namespace

SessionStreamEnd SessionStreamEnd::fromJson(const Json &map)
{
    SessionStreamEnd end;
    end.sessionId = readString(map, "session_id");
    end.lastSeq = readInt(map, "last_seq");
    end.reason = readString(map, "reason");
    return end;
}

SessionStreamError SessionStreamError::fromJson(const Json &map)
{
    SessionStreamError error;
    error.code = readString(map, "code");
    error.message = readString(map, "message");
    return error;
}

Json decodeSseJsonMap(std::string_view text)
{
    return decodeJsonMap(text, text.size()); // nothing known past its end
}

SessionStreamMessage decodeSseMessage(const SseMessage &message)
{
    if (message.event == "session_event"sv) {
        if (std::optional<SessionEventItem> item =
                SessionEventItem::fromPlainJsonText(message.data, message.data.capacity()))
            return SessionStreamEvent{*std::move(item)};
        return SessionStreamEvent{SessionEventItem::fromJson(decodeJsonMap(message.data))};
    }
    if (message.event == "stream_end"sv)
        return SessionStreamEnd::fromJson(decodeJsonMap(message.data));
    if (message.event == "stream_error"sv)
        return SessionStreamError::fromJson(decodeJsonMap(message.data));
    throw MaltroveApiException(std::nullopt, QStringLiteral("unknown_stream_event"),
                               QStringLiteral("Maltrove 返回了未知 SSE 事件类型"));
}

MaltroveApiException decodeApiExceptionText(int status, std::string_view text)
{
    const QString statusCode = QStringLiteral("http_%1").arg(status);
    const QString fallbackMessage = QStringLiteral("Maltrove SSE 连接失败");
    // Too deep to be an error envelope worth reading: treated like any other body that is not one.
    const Json decoded = nestsDeeperThan(text, maxJsonDepth) ? Json() : Json::parse(text, nullptr, false);
    if (auto error = envelopeError(status, decoded, statusCode, fallbackMessage))
        return *std::move(error);
    return MaltroveApiException(status, statusCode, fallbackMessage);
}
