#pragma once

#include "api/json.h"

#include <memory>
#include <string>
#include <string_view>

// An event's payload: shared, and never changed once built.
//
// Most payloads are a plain JSON value. An answer merged from streamed deltas is held instead as the
// payload it started from plus a text that later merges extend: its "text" is a prefix of a buffer shared
// by every version of the answer, so a merge copies only the new delta (amortised constant time), while an
// earlier version, still held by an older list or a screen, keeps reading its own shorter text. The JSON
// value of such a version is built on its first read and then shared by all copies of it.
class EventPayload {
public:
    EventPayload() = default;
    // A plain payload (implicit: an event is built from a decoded JSON value).
    EventPayload(JsonPtr value) : mValue(std::move(value)) { }

    // This payload with "text" (replaced in its place, or added at the end when missing or not a text)
    // followed by `suffix`. Leaves this payload as it was.
    EventPayload withTextAppended(std::string_view suffix) const;

    // The JSON value, built on first read for an extended text. Preconditions: not null.
    const Json &operator*() const;
    const Json *operator->() const { return &**this; }
    explicit operator bool() const { return mValue || mExtended; }

    // The payload's "text" when it is a text, else empty; never builds the value. Valid while this payload
    // (or a copy of it) lives.
    std::string_view text() const;
    // A value holding every member of the payload except possibly "text", for reading the other members
    // without building the value.
    const Json &membersOtherThanText() const;

    // The same payload object, not merely an equal value: a cheap sign that nothing changed.
    friend bool operator==(const EventPayload &a, const EventPayload &b)
    {
        return a.mValue == b.mValue && a.mExtended == b.mExtended;
    }

private:
    struct ExtendedText;

    JsonPtr mValue;
    std::shared_ptr<const ExtendedText> mExtended;
};
