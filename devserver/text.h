#pragma once

#include <string>
#include <string_view>

namespace devserver {

// `text` without leading and trailing spaces, tabs and line breaks.
std::string trim(const std::string &text);

std::string withoutTrailingSlashes(std::string url);

// Whether `text` is well-formed UTF-8 (no stray continuation bytes, overlong forms, surrogates or
// values beyond U+10FFFF).
bool isWellFormedUtf8(std::string_view text);

// `text` with every byte that is not part of a well-formed UTF-8 character replaced by U+FFFD.
std::string toWellFormedUtf8(std::string_view text);

// `text` for a log line: printable ASCII kept, every other byte written as \xHH.
std::string printableAscii(std::string_view text);

} // namespace devserver
