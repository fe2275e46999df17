#include "api/sse_body_reader.h"

#include "api/api_failures.h"

namespace {

[[noreturn]] void throwNotUtf8()
{
    throw DecodeFailure(QStringLiteral("the event stream is not valid UTF-8"));
}

} // namespace

bool SseBodyReader::emit(std::optional<SseMessage> message, const MessageSink &sink)
{
    if (!message)
        return true;
    SessionStreamMessage decoded = decodeSseMessage(*message);
    mAssembler.recycle(std::move(message->data));
    return sink(std::move(decoded));
}

bool SseBodyReader::feed(std::string_view bytes, const MessageSink &sink)
{
    if (!mValidator.feed(bytes))
        throwNotUtf8();
    return mSplitter.feed(
        bytes, [this](std::string_view part) { mAssembler.addLinePart(part); },
        [this, &sink] { return emit(mAssembler.endLine(), sink); });
}

bool SseBodyReader::finish(const MessageSink &sink)
{
    if (!mValidator.atCharacterBoundary())
        throwNotUtf8();
    bool goOn = true;
    mSplitter.finish([&] { goOn = emit(mAssembler.endLine(), sink); });
    return goOn && emit(mAssembler.dispatch(), sink);
}
