#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

// One server-sent message: its event name and its data lines joined with "\n". Both are UTF-8 text
// that the body's decoder has already checked.
struct SseMessage {
    std::string event;
    std::string data;
};

// Gathers the field lines of one response into messages. One per response, never shared.
//
// A line can be given whole (`addLine`) or in pieces as it arrives (`addLinePart` ... `endLine`): the
// value of a "data" field is then written straight into the message being built, so its bytes are copied
// once however the network cut them.
//
// A message whose data, or a line whose "event" or "id" value, grows past `maxMessageBytes` raises
// streamMessageTooLarge (api_failures.h) before it is stored: what a broken or hostile stream sends without
// end costs at most that much memory. Comments and unknown fields are skipped without being stored.
class SseMessageAssembler {
public:
    explicit SseMessageAssembler(std::size_t maxMessageBytes = std::numeric_limits<std::size_t>::max())
        : mMaxMessageBytes(maxMessageBytes)
    {
    }

    // One complete line without its terminator; returns the message the line completes, if any.
    std::optional<SseMessage> addLine(std::string_view line);

    // The next bytes of the current line (no terminator among them).
    void addLinePart(std::string_view part);
    // The current line ended; returns the message it completes, if any.
    std::optional<SseMessage> endLine();

    // Ends the current message: none when no data line came (the event name is forgotten all the same).
    // A message without an event name, or with an empty one, is named "message".
    std::optional<SseMessage> dispatch();

    // Gives a delivered message's data buffer back so that the next message reuses its storage (unless it is
    // large: one huge message does not pin its memory for the rest of the stream).
    void recycle(std::string &&buffer);

    const std::optional<std::string> &eventName() const { return mEventName; }
    // The value of the latest "id" line without NUL, kept across messages; nothing else reads it.
    const std::optional<std::string> &lastEventId() const { return mLastEventId; }
    std::size_t dataLineCount() const { return mDataLineCount; }

private:
    enum class LineState { start, fieldName, comment, value };
    enum class Field { data, event, id, ignored };

    // The field the name read so far stands for; `ignored` for any other name.
    Field namedField() const;
    void beginValue(Field field);
    void appendValue(std::string_view bytes);

    // Makes room for `more` bytes in `buffer`, never beyond the limit: throws when they would pass it.
    void makeRoom(std::string &buffer, std::size_t more) const;

    const std::size_t mMaxMessageBytes;
    // The message being built: its data lines joined with "\n" as they arrive.
    std::string mData;
    std::size_t mDataLineCount = 0;
    std::optional<std::string> mEventName;
    std::optional<std::string> mLastEventId;

    // The line being read.
    LineState mLineState = LineState::start;
    Field mField = Field::ignored;
    std::string mFieldName; // up to the colon; only as long as the longest field we know
    bool mFieldNameTooLong = false;
    bool mAtValueStart = false; // the one space after the colon is dropped
    std::string mValue; // value of an "event" or "id" line
};
