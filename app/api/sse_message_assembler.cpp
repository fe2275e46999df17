#include "api/sse_message_assembler.h"

#include "api/api_failures.h"
#include "api/json_parse.h"

#include <algorithm>
#include <cstdint>

namespace {

using namespace std::string_view_literals;

// "event" is the longest field name that means anything; longer names are ignored without buffering them.
constexpr std::size_t longestFieldName = 5;

// A message buffer starts with this much room (it is recycled from message to message), so that typical
// messages leave the JSON parser room to read past their end and are parsed in place.
constexpr std::size_t initialDataCapacity = 4096;

// Buffers larger than this are not kept for the next message.
constexpr std::size_t recycledCapacityLimit = std::size_t(1) << 20;

} // namespace

std::optional<SseMessage> SseMessageAssembler::addLine(std::string_view line)
{
    addLinePart(line);
    return endLine();
}

void SseMessageAssembler::addLinePart(std::string_view part)
{
    while (!part.empty()) {
        switch (mLineState) {
        case LineState::start:
            if (part.front() == ':') {
                mLineState = LineState::comment;
                return;
            }
            mLineState = LineState::fieldName;
            mFieldName.clear();
            mFieldNameTooLong = false;
            continue;
        case LineState::fieldName: {
            const std::size_t colon = part.find(':');
            const std::string_view name = part.substr(0, colon);
            if (!mFieldNameTooLong && mFieldName.size() + name.size() <= longestFieldName)
                mFieldName.append(name);
            else
                mFieldNameTooLong = true;
            if (colon == std::string_view::npos)
                return;
            beginValue(namedField());
            part.remove_prefix(colon + 1);
            continue;
        }
        case LineState::comment:
            return;
        case LineState::value:
            if (mAtValueStart) {
                mAtValueStart = false;
                if (part.front() == ' ')
                    part.remove_prefix(1);
            }
            appendValue(part);
            return;
        }
    }
}

SseMessageAssembler::Field SseMessageAssembler::namedField() const
{
    if (mFieldNameTooLong)
        return Field::ignored;
    return mFieldName == "data"sv ? Field::data
        : mFieldName == "event"sv ? Field::event
        : mFieldName == "id"sv    ? Field::id
                                  : Field::ignored;
}

void SseMessageAssembler::beginValue(Field field)
{
    mLineState = LineState::value;
    mField = field;
    mAtValueStart = true;
    if (field == Field::data) {
        if (mDataLineCount == 0 && mData.capacity() < initialDataCapacity)
            mData.reserve(initialDataCapacity);
        if (mDataLineCount++ > 0) {
            makeRoom(mData, 1);
            mData.push_back('\n');
        }
    } else {
        mValue.clear();
    }
}

void SseMessageAssembler::appendValue(std::string_view bytes)
{
    switch (mField) {
    case Field::data:
        makeRoom(mData, bytes.size());
        mData.append(bytes);
        break;
    case Field::event:
    case Field::id:
        makeRoom(mValue, bytes.size());
        mValue.append(bytes);
        break;
    case Field::ignored:
        break;
    }
}

void SseMessageAssembler::makeRoom(std::string &buffer, std::size_t more) const
{
    const std::size_t held = buffer.size();
    if (more > mMaxMessageBytes || held > mMaxMessageBytes - more)
        throw streamMessageTooLarge(static_cast<qint64>(mMaxMessageBytes));
    // Grown by doubling as usual, but never much past the limit: a message at the limit holds no more than
    // it and the JSON parser's read-ahead, so that it is still parsed in place.
    if (held + more > buffer.capacity()) {
        const std::size_t padding = jsonParsePadding();
        const std::size_t ceiling = mMaxMessageBytes > SIZE_MAX - padding ? SIZE_MAX : mMaxMessageBytes + padding;
        buffer.reserve(std::min(std::max(buffer.capacity() * 2, held + more), ceiling));
    }
}

std::optional<SseMessage> SseMessageAssembler::endLine()
{
    const LineState state = mLineState;
    mLineState = LineState::start;
    switch (state) {
    case LineState::start:
        return dispatch();
    case LineState::comment:
        return std::nullopt;
    case LineState::fieldName:
        // A line without a colon is a field name with the empty value.
        if (const Field field = namedField(); field != Field::ignored)
            beginValue(field);
        else
            return std::nullopt;
        break;
    case LineState::value:
        break;
    }
    mLineState = LineState::start;
    if (mField == Field::event)
        mEventName = std::move(mValue);
    else if (mField == Field::id && mValue.find('\0') == std::string::npos)
        mLastEventId = std::move(mValue); // an id holding NUL could never be sent back, so it is ignored
    mValue.clear();
    mField = Field::ignored;
    return std::nullopt;
}

std::optional<SseMessage> SseMessageAssembler::dispatch()
{
    std::optional<SseMessage> message;
    if (mDataLineCount > 0) {
        message.emplace();
        message->event = mEventName && !mEventName->empty() ? std::move(*mEventName) : std::string("message");
        message->data = std::move(mData);
        mData = std::string();
        mDataLineCount = 0;
    }
    // The last event id outlives the message: it stands until the next "id" line.
    mEventName.reset();
    return message;
}

void SseMessageAssembler::recycle(std::string &&buffer)
{
    if (mDataLineCount == 0 && buffer.capacity() > mData.capacity() && buffer.capacity() <= recycledCapacityLimit) {
        mData = std::move(buffer);
        mData.clear();
    }
}
