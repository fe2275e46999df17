#include "public_address.h"

#include "text.h"

#include <algorithm>
#include <cctype>

namespace devserver {

namespace {

// A proxy chain lists one value per proxy; the first is the one the client talked to.
std::string firstListed(const std::string &value)
{
    return trim(value.substr(0, value.find(',')));
}

bool allOf(const std::string &text, bool (*allowed)(unsigned char))
{
    return std::all_of(text.begin(), text.end(), [allowed](char c) { return allowed(static_cast<unsigned char>(c)); });
}

// Host name or address with an optional port; nothing that ends the authority (no "/", "?", "#", "@").
bool isAuthorityCharacter(unsigned char c)
{
    return std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == '~' || c == ':' || c == '[' || c == ']';
}

// Path characters without "?" and "#", so a prefix stays a path.
bool isPathCharacter(unsigned char c)
{
    static const std::string others = "/-._~!$&'()*+,;=:@%";
    return std::isalnum(c) || others.find(static_cast<char>(c)) != std::string::npos;
}

std::string schemeOf(const RequestAddress &request)
{
    std::string proto = firstListed(request.forwardedProto);
    std::transform(proto.begin(), proto.end(), proto.begin(), [](unsigned char c) { return std::tolower(c); });
    return proto == "https" ? "https" : "http";
}

std::string authorityOf(const RequestAddress &request)
{
    for (const std::string &candidate : {firstListed(request.forwardedHost), trim(request.host)}) {
        if (!candidate.empty() && candidate.front() != ':' && allOf(candidate, isAuthorityCharacter)) {
            return candidate;
        }
    }
    return {};
}

std::string prefixOf(const RequestAddress &request)
{
    const std::string prefix = withoutTrailingSlashes(firstListed(request.forwardedPrefix));
    // "//" would start an authority when the address is read back.
    if (prefix.empty() || prefix.front() != '/' || prefix.starts_with("//") || !allOf(prefix, isPathCharacter)) {
        return {};
    }
    return prefix;
}

} // namespace

std::string publicBaseUrl(const RequestAddress &request, const std::string &listener)
{
    const std::string authority = authorityOf(request);
    if (authority.empty()) {
        return listener;
    }
    return schemeOf(request) + "://" + authority + prefixOf(request);
}

} // namespace devserver
