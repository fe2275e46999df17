#pragma once

#include "api/api_failures.h"
#include "api/json.h"
#include "api/session_event_item.h"
#include "api/sse_message_assembler.h"

#include <QString>

#include <string_view>
#include <variant>

// A new event of the session.
struct SessionStreamEvent {
    SessionEventItem item;
};

// The backend ends the stream on its side (for example when the execution is over).
struct SessionStreamEnd {
    QString sessionId;
    qint64 lastSeq = 0;
    QString reason;

    static SessionStreamEnd fromJson(const Json &map);
};

// The backend reports a failure of the stream; the response itself may still go on.
struct SessionStreamError {
    QString code;
    QString message;

    static SessionStreamError fromJson(const Json &map);
};

using SessionStreamMessage = std::variant<SessionStreamEvent, SessionStreamEnd, SessionStreamError>;

// By exact event name: "session_event", "stream_end" or "stream_error". Any other name (the default
// "message" included) raises "unknown_stream_event"; data that is not a JSON object "invalid_stream_event";
// a record field that is missing or of the wrong type keeps the reader's "invalid_response".
SessionStreamMessage decodeSseMessage(const SseMessage &message);

// The data of a message as one JSON object; anything else raises "invalid_stream_event".
Json decodeSseJsonMap(std::string_view text);

// The exception of a refused stream: the error envelope's code and message when the body has one,
// "http_<status>" and a fixed text otherwise. The envelope's "ok" is not consulted.
MaltroveApiException decodeApiExceptionText(int status, std::string_view text);
