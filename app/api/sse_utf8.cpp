#include "api/sse_utf8.h"

#include <cstring>

namespace {

constexpr std::uint64_t highBits = 0x8080808080808080ULL;

} // namespace

std::size_t Utf8StreamValidator::feed(std::string_view bytes)
{
    const auto *const begin = reinterpret_cast<const std::uint8_t *>(bytes.data());
    const auto *in = begin;
    const std::uint8_t *const end = in + bytes.size();
    while (in < end) {
        if (mPending == 0) {
            // Event streams are mostly ASCII: skip eight bytes at a time while no high bit is set.
            while (end - in >= 8) {
                std::uint64_t word;
                std::memcpy(&word, in, sizeof word);
                if (word & highBits)
                    break;
                in += 8;
            }
            if (in == end)
                break;
            const std::uint8_t lead = *in++;
            if (lead < 0x80)
                continue;
            mLower = 0x80;
            mUpper = 0xBF;
            if (lead >= 0xC2 && lead <= 0xDF) {
                mPending = 1;
            } else if (lead >= 0xE0 && lead <= 0xEF) {
                mPending = 2;
                if (lead == 0xE0)
                    mLower = 0xA0; // overlong below U+0800
                else if (lead == 0xED)
                    mUpper = 0x9F; // UTF-16 surrogates
            } else if (lead >= 0xF0 && lead <= 0xF4) {
                mPending = 3;
                if (lead == 0xF0)
                    mLower = 0x90; // overlong below U+10000
                else if (lead == 0xF4)
                    mUpper = 0x8F; // above U+10FFFF
            } else {
                // A continuation byte without a lead, a C0/C1 overlong lead, or F5..FF.
                return static_cast<std::size_t>(in - 1 - begin);
            }
            continue;
        }
        const std::uint8_t next = *in;
        if (next < mLower || next > mUpper)
            return static_cast<std::size_t>(in - begin);
        ++in;
        mLower = 0x80;
        mUpper = 0xBF;
        --mPending;
    }
    return bytes.size();
}
