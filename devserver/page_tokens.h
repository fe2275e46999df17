#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <utility>

namespace devserver {

// Top-up pages are opened in a web view that cannot send the admin key; each frame answer hands out
// an unguessable page token instead, valid for its provider's page and actions. Only the latest few
// tokens stay valid. Not thread-safe: the backend holds it under its lock.
class PageTokens {
public:
    std::string issue(const std::string &provider);
    bool known(const std::string &provider, const std::string &token) const;

private:
    static constexpr std::size_t maxTokens = 32;
    std::deque<std::pair<std::string, std::string>> mTokens; // token, provider
};

} // namespace devserver
