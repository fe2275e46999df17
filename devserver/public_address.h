#pragma once

#include <string>

namespace devserver {

// What a request says about the address its client used: the Host header, and the X-Forwarded-Proto,
// -Host and -Prefix headers with which a reverse proxy names itself (empty when absent).
struct RequestAddress {
    std::string host;
    std::string forwardedProto;
    std::string forwardedHost;
    std::string forwardedPrefix;
};

// The base address (without a trailing "/") under which the client reaches this server, for the
// addresses the devserver hands out: a proxy's own scheme, host and path prefix where it names them, else
// the host the client asked for, else `listener` ("http://127.0.0.1:PORT"). A value that could change
// more of the address than its own part is ignored.
std::string publicBaseUrl(const RequestAddress &request, const std::string &listener);

} // namespace devserver
