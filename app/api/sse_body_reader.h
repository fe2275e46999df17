#pragma once

#include "api/sse_line_splitter.h"
#include "api/sse_message_assembler.h"
#include "api/sse_session_messages.h"
#include "api/sse_utf8.h"

#include <functional>
#include <string_view>

// Turns the body of one event-stream response, piece by piece as it arrives, into decoded messages:
// strict UTF-8 check, line splitting, message assembly and decoding. One per response.
class SseBodyReader {
public:
    // Receives each decoded message; returns false to stop reading (the consumer went away).
    using MessageSink = std::function<bool(SessionStreamMessage &&)>;

    // Checks the whole piece first, then hands on every message it completes. Throws DecodeFailure for
    // bytes that are not UTF-8, and the decoding failure of a message (MaltroveApiException, TypeFailure).
    // Returns false when the sink stopped it.
    bool feed(std::string_view bytes, const MessageSink &sink);

    // The body ended: the last line and the last message are delivered even without their terminators.
    // Throws DecodeFailure when the body stopped inside a character.
    bool finish(const MessageSink &sink);

private:
    bool emit(std::optional<SseMessage> message, const MessageSink &sink);

    Utf8StreamValidator mValidator;
    SseLineSplitter mSplitter;
    SseMessageAssembler mAssembler;
};
