#pragma once

#include "api/json.h"

#include <cstddef>
#include <string>
#include <string_view>

// How deeply arrays and objects may nest in what the backend sends. Values are copied, merged and printed
// by recursive walks; refusing deeper ones when they are parsed keeps those walks off the end of the stack.
// No answer or event of the backend comes near it.
inline constexpr int maxJsonDepth = 256;

// Parses `text` into the same `Json` value that `Json::parse(text, nullptr, allowExceptions)` gives, and
// refuses exactly what it refuses, with the same exception (or a discarded value when `allowExceptions`
// is false). Used where JSON arrives in bulk: event-stream messages and event pages. Whatever the flag,
// a text nesting deeper than maxJsonDepth raises jsonTooDeep (api_failures.h) before any value is built.
//
// Why not `Json::parse` alone: on a flooded event stream nlohmann's parser was well over half of the client's
// time per event. simdjson builds a DOM at several times the speed, and converting that DOM into `Json` is
// still about twice as fast as nlohmann's own parse; `Json` stays the one value type everywhere else.
// Where the two parsers could differ, nlohmann decides: every text simdjson refuses (and the rare one whose
// value simdjson cannot tell apart, see the source) is parsed again by `Json::parse`, so refusals, their
// messages and values such as integers beyond 64 bits are nlohmann's.
Json parseJson(std::string_view text, bool allowExceptions = true);

// The same for a text that starts a buffer of `capacity` readable bytes (a std::string's capacity()):
// when the buffer leaves room for simdjson's read-ahead, the text is parsed in place without a copy.
Json parseJson(std::string_view text, std::size_t capacity, bool allowExceptions);

// Whether arrays and objects in `text` nest more than `limit` deep. Brackets inside strings do not count;
// the text need not be valid JSON.
bool nestsDeeperThan(std::string_view text, int limit);

// The read-ahead simdjson needs after a text to parse it in place.
std::size_t jsonParsePadding();
