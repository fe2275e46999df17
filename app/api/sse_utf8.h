#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Strict UTF-8 checking of a body that arrives in pieces. A character split between two pieces is
// accepted once its last byte arrives; overlong forms, surrogates, code points above U+10FFFF and stray
// continuation bytes are ill-formed. The bytes themselves are left as they are: the event stream keeps
// its text in UTF-8 and hands it to the JSON parser without converting it twice.
class Utf8StreamValidator {
public:
    // The length of the well-formed start of `bytes`: all of it, or the offset of the first ill-formed
    // byte, after which the validator must not be fed again.
    std::size_t feed(std::string_view bytes);

    // True when no character is left incomplete (the body may end here).
    bool atCharacterBoundary() const { return mPending == 0; }

private:
    int mPending = 0; // continuation bytes still expected
    std::uint8_t mLower = 0x80; // allowed range of the next continuation byte
    std::uint8_t mUpper = 0xBF;
};
