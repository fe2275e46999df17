/*
 * Checks how the server works out the base address to hand to clients, from the request's host and
 * the scheme, host and prefix a proxy forwarded. Each part is judged on its own: an unusable
 * forwarded part is ignored and the rest still counts, and the listener's address is used when no
 * usable host is left.
 */
#include "public_address.h"

#include <gtest/gtest.h>

namespace devserver {
namespace {

TEST(PublicBaseUrl, IsWhereTheClientReachedTheServer)
{
    const std::string listener = "http://127.0.0.1:8888";
    struct Case {
        const char *name;
        RequestAddress request;
        std::string expected;
    };
    const Case cases[] = {
        {"the host asked for", {"localhost:8888", "", "", ""}, "http://localhost:8888"},
        {"no host at all", {"", "", "", ""}, listener},
        {"a proxy with a path prefix",
         {"127.0.0.1:8888", "https", "example.org", "/maltrove/"},
         "https://example.org/maltrove"},
        {"a chain of proxies: the first one",
         {"127.0.0.1:8888", "https, http", "a.example:8443, b", "/p, /q"},
         "https://a.example:8443/p"},
        {"an IPv6 host", {"[::1]:8888", "", "", ""}, "http://[::1]:8888"},
        {"a scheme other than http or https", {"h:1", "javascript", "", ""}, "http://h:1"},
        {"a host that would add a path", {"h:1/evil", "", "", ""}, listener},
        {"a forwarded host with user info falls back to the host", {"h:1", "", "x@evil.example", ""}, "http://h:1"},
        {"a prefix that is not a path", {"h:1", "", "", "prefix"}, "http://h:1"},
        {"a prefix that would start a host", {"h:1", "", "", "//evil.example"}, "http://h:1"},
        {"a prefix with a query", {"h:1", "", "", "/p?x=1"}, "http://h:1"},
        {"a prefix that is only a slash", {"h:1", "", "", "/"}, "http://h:1"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(publicBaseUrl(c.request, listener), c.expected) << c.name;
}

} // namespace
} // namespace devserver
