#pragma once

#include <cstring>
#include <string_view>

// Splits a body that arrives in pieces into lines ending at "\r\n", "\n" or a lone "\r". The terminator
// is not part of the line, and a "\r" that ends one piece followed by "\n" at the start of the next is one
// line break. Nothing is buffered: each line is handed on as the parts of it that each piece holds.
class SseLineSplitter {
public:
    // For each line in `bytes`: `onPart(std::string_view)` for the bytes of it that this piece holds (never
    // empty), then `onEnd()` when its terminator is reached. `onEnd` returns false to stop splitting.
    // Returns false when stopped.
    template<typename OnPart, typename OnEnd> bool feed(std::string_view bytes, OnPart &&onPart, OnEnd &&onEnd);

    // The body ended: a last line without terminator is still a line. Returns whether a line was ended.
    template<typename OnEnd> bool finish(OnEnd &&onEnd);

private:
    bool mSkipLineFeed = false; // the previous piece ended with "\r"
    bool mInLine = false; // bytes of an unterminated line were handed on
};

template<typename OnPart, typename OnEnd>
bool SseLineSplitter::feed(std::string_view bytes, OnPart &&onPart, OnEnd &&onEnd)
{
    const char *position = bytes.data();
    const char *const end = position + bytes.size();
    if (mSkipLineFeed && position < end) {
        mSkipLineFeed = false;
        if (*position == '\n')
            ++position;
    }
    // The next "\n" and "\r" are searched with memchr and remembered, so that text between breaks is
    // scanned once for each of the two characters.
    const auto find = [end](const char *from, char wanted) {
        const void *found = std::memchr(from, wanted, static_cast<std::size_t>(end - from));
        return found ? static_cast<const char *>(found) : end;
    };
    const char *nextLineFeed = find(position, '\n');
    const char *nextReturn = find(position, '\r');
    while (position < end) {
        const char *const lineEnd = nextLineFeed < nextReturn ? nextLineFeed : nextReturn;
        if (lineEnd > position)
            onPart(std::string_view(position, static_cast<std::size_t>(lineEnd - position)));
        if (lineEnd == end) {
            mInLine = true;
            return true;
        }
        position = lineEnd + 1;
        if (*lineEnd == '\r') {
            if (position == end)
                mSkipLineFeed = true;
            else if (*position == '\n')
                ++position;
        }
        if (nextLineFeed < position)
            nextLineFeed = find(position, '\n');
        if (nextReturn < position)
            nextReturn = find(position, '\r');
        mInLine = false;
        if (!onEnd())
            return false;
    }
    return true;
}

template<typename OnEnd> bool SseLineSplitter::finish(OnEnd &&onEnd)
{
    mSkipLineFeed = false;
    if (!mInLine)
        return false;
    mInLine = false;
    onEnd();
    return true;
}
