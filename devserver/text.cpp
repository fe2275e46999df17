/*
 * Cleans up text byte by byte: trimming, UTF-8 checking and repair, and escaping for logs. The
 * UTF-8 check and the repair both walk the text with characterLength, so they agree on what is
 * well formed.
 */
#include "text.h"

#include <cstdio>

namespace devserver {

namespace {

// The length of the well-formed UTF-8 character at `at`, or 0 when the bytes there are not one.
std::size_t characterLength(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const auto within = [](unsigned char c, unsigned char low, unsigned char high) { return c >= low && c <= high; };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        return 1;
    }
    // The range the second byte must fall in depends on the lead (no overlongs, no surrogates, ≤ U+10FFFF).
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (within(lead, 0xc2, 0xdf)) {
        length = 2;
    } else if (within(lead, 0xe0, 0xef)) {
        length = 3;
        // E0 A0 80 is U+0800, the first character that needs three bytes; a lower second byte
        // would be an overlong form.
        low = lead == 0xe0 ? 0xa0 : 0x80;
        // ED 9F BF is U+D7FF, the last character before the surrogates.
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (within(lead, 0xf0, 0xf4)) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        return 0;
    }
    // The length test comes first, so a character cut off at the end of the text is refused before
    // its missing bytes are read.
    if (at + length > text.size() || !within(byte(at + 1), low, high)) {
        return 0;
    }
    for (std::size_t i = at + 2; i < at + length; ++i) {
        if (!within(byte(i), 0x80, 0xbf)) {
            return 0;
        }
    }
    return length;
}

} // namespace

std::string trim(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    // A non-blank character exists here, so the second search can't fail. For two spaces, "ab" and
    // a space, it is 3 - 2 + 1 = 2 characters.
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string withoutTrailingSlashes(std::string url)
{
    while (!url.empty() && url.back() == '/') {
        url.pop_back();
    }
    return url;
}

bool isWellFormedUtf8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = characterLength(text, at);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

std::string toWellFormedUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = characterLength(text, at);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            // Skips one byte, not the length the lead promised, so a valid character right behind
            // is kept: E4 BD 41 becomes two replacement characters and "A".
            ++at;
        } else {
            out.append(text.substr(at, length));
            at += length;
        }
    }
    return out;
}

std::string printableAscii(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and print as more than two
        // hex digits.
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped as well, as \x5C, so a literal "\x41" in the input can't pass
        // for an escape made here.
        if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
            out.push_back(c);
        } else {
            // Backslash, x, two digits and the terminating null.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        }
    }
    return out;
}

} // namespace devserver
