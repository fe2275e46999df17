/*
 * Makes random tokens, repeatable fault decisions and a comparison for secrets. Both token
 * functions take their bytes from randomBytes and differ in how they spell them. faultDice uses no
 * random device, so its result depends on its arguments alone.
 */
#include "random.h"

#include <array>
#include <random>

namespace devserver {

namespace {

std::string randomBytes(std::size_t count)
{
    std::random_device device; // getrandom()/urandom on Linux
    std::string bytes(count, '\0');
    for (auto &byte : bytes) {
        byte = static_cast<char>(device() & 0xff);
    }
    return bytes;
}

std::uint64_t splitMix(std::uint64_t x)
{
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

} // namespace

std::string randomHex(std::size_t bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes * 2);
    // Unsigned, because a negative char would index before `digits`.
    for (unsigned char byte : randomBytes(bytes)) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0x0f]);
    }
    return out;
}

std::string randomUrlSafeToken(std::size_t bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    const std::string raw = randomBytes(bytes);
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (unsigned char byte : raw) {
        buffer = (buffer << 8) | byte;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out.push_back(alphabet[(buffer >> bits) & 0x3f]);
        }
    }
    // 32 bytes are 256 bits: 42 full characters, then the last 4 bits, padded with two zero bits,
    // make the 43rd.
    if (bits > 0) {
        out.push_back(alphabet[(buffer << (6 - bits)) & 0x3f]);
    }
    return out;
}

double faultDice(std::uint64_t seed, std::uint64_t stream, std::uint64_t index)
{
    const std::uint64_t mixed = splitMix(splitMix(seed ^ splitMix(stream)) ^ index);
    // The top 53 bits fit a double exactly, so the result stays below 1 and a rate of 1.0 always
    // passes a `<` test.
    return static_cast<double>(mixed >> 11) * 0x1.0p-53;
}

bool constantTimeEquals(std::string_view a, std::string_view b)
{
    // Differences are only ever added to `diff`, so equal bytes later on cannot hide a different
    // length or an earlier mismatch.
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return diff == 0;
}

} // namespace devserver
