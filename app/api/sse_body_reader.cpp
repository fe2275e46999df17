#include "api/sse_body_reader.h"

#include "api/api_failures.h"

#include <algorithm>
#include <utility>

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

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
    if (mAtBodyStart)
        return feedBodyStart(bytes, sink);
    return feedText(bytes, sink);
}

bool SseBodyReader::feedBodyStart(std::string_view bytes, const MessageSink &sink)
{
    // One byte-order mark at the very start is not text; the network may cut it anywhere.
    const std::size_t taken = std::min(byteOrderMark.size() - mBodyStart.size(), bytes.size());
    mBodyStart.append(bytes.substr(0, taken));
    bytes.remove_prefix(taken);
    if (!byteOrderMark.starts_with(mBodyStart)) {
        mAtBodyStart = false;
        const std::string text = std::exchange(mBodyStart, std::string());
        return feedText(text, sink) && feedText(bytes, sink);
    }
    if (mBodyStart.size() < byteOrderMark.size())
        return true;
    mAtBodyStart = false;
    mBodyStart.clear();
    return feedText(bytes, sink);
}

bool SseBodyReader::feedText(std::string_view bytes, const MessageSink &sink)
{
    // Messages that were complete before an ill-formed byte are delivered first, so what arrives does
    // not depend on where the network cut the body.
    const std::size_t wellFormed = mValidator.feed(bytes);
    const bool goOn = mSplitter.feed(
        bytes.substr(0, wellFormed), [this](std::string_view part) { mAssembler.addLinePart(part); },
        [this, &sink] { return emit(mAssembler.endLine(), sink); });
    if (goOn && wellFormed < bytes.size())
        throwNotUtf8();
    return goOn;
}

bool SseBodyReader::finish(const MessageSink &sink)
{
    // A body that ended inside what looked like a byte-order mark ends inside a character.
    if (mAtBodyStart && !mBodyStart.empty())
        throwNotUtf8();
    if (!mValidator.atCharacterBoundary())
        throwNotUtf8();
    bool goOn = true;
    mSplitter.finish([&] { goOn = emit(mAssembler.endLine(), sink); });
    return goOn && emit(mAssembler.dispatch(), sink);
}
