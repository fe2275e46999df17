#pragma once

#include "api/sse_line_splitter.h"
#include "api/sse_message_assembler.h"
#include "api/sse_session_messages.h"
#include "api/sse_utf8.h"

#include <functional>
#include <limits>
#include <string>
#include <string_view>

// Turns the body of one event-stream response, piece by piece as it arrives, into decoded messages:
// byte-order mark removal, strict UTF-8 check, line splitting, message assembly and decoding. One per
// response.
class SseBodyReader {
public:
    // Receives each decoded message; returns false to stop reading (the consumer went away).
    using MessageSink = std::function<bool(SessionStreamMessage &&)>;

    // Messages and lines longer than `maxMessageBytes` fail the body (see SseMessageAssembler).
    explicit SseBodyReader(std::size_t maxMessageBytes = std::numeric_limits<std::size_t>::max())
        : mAssembler(maxMessageBytes)
    {
    }

    // Hands on every message the piece completes. Throws DecodeFailure at bytes that are not UTF-8, after
    // the messages completed before them, and the decoding failure of a message (MaltroveApiException,
    // TypeFailure). Returns false when the sink stopped it.
    bool feed(std::string_view bytes, const MessageSink &sink);

    // The body ended: the last line and the last message are delivered even without their terminators.
    // Throws DecodeFailure when the body stopped inside a character.
    bool finish(const MessageSink &sink);

private:
    // The first bytes of the body, until they show whether it starts with a byte-order mark.
    bool feedBodyStart(std::string_view bytes, const MessageSink &sink);
    bool feedText(std::string_view bytes, const MessageSink &sink);
    bool emit(std::optional<SseMessage> message, const MessageSink &sink);

    bool mAtBodyStart = true;
    std::string mBodyStart; // what may still be a byte-order mark cut by the network
    Utf8StreamValidator mValidator;
    SseLineSplitter mSplitter;
    SseMessageAssembler mAssembler;
};
