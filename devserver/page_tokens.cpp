/*
 * Issues random page tokens and checks them against a bounded queue with the oldest at the front.
 */
#include "page_tokens.h"

#include "random.h"

#include <algorithm>

namespace devserver {

std::string PageTokens::issue(const std::string &provider)
{
    std::string token = randomHex(16);
    mTokens.emplace_back(token, provider);
    // The 33rd token pushes out the first, which known() then refuses.
    while (mTokens.size() > maxTokens) {
        mTokens.pop_front();
    }
    return token;
}

bool PageTokens::known(const std::string &provider, const std::string &token) const
{
    return std::any_of(mTokens.begin(), mTokens.end(),
                       [&](const auto &entry) { return entry.first == token && entry.second == provider; });
}

} // namespace devserver
