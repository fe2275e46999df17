#pragma once

#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devserver {

// The whole text as a number of type T; nothing for an empty text, any other character or overflow.
template<typename T> std::optional<T> parseNumber(std::string_view text)
{
    T value{};
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// How an oversized stream message is sent.
enum class OversizedShape {
    wellFormed, // the event itself, its JSON padded with white space to the size
    unterminatedThenSilence, // a data line of that size that never ends; the connection stays open
    unterminatedThenClose, // a data line of that size that never ends; then the connection closes
};

// Faults for tests and demos. Stream faults only touch what a stream sends; the paged event list
// always stays complete and in order. Every random decision derives from `seed`; a rate is the
// chance of the fault at each occasion (event sent, request answered).
struct FaultOptions {
    std::uint64_t seed = 1;
    std::optional<int> cutStreamAfterEvents; // close a stream abruptly after this many events
    double skipSeqRate = 0.0; // leave an event out of the stream
    double repeatSeqRate = 0.0; // send an event twice
    double reorderSeqRate = 0.0; // send an event after the one that follows it
    std::optional<int> unknownEventAfter; // after this many events, one message of an unknown name
    // A stream falls silent while the session goes on: it sends nothing more, no keep-alive comment
    // either, and keeps the connection open until the client closes it (or the server stops). It
    // falls silent after this many events, or after any event with the chance `stallStreamRate`.
    std::optional<int> stallStreamAfterEvents;
    double stallStreamRate = 0.0;
    // An event sent as one message of `oversizedMessageBytes` bytes of data, shaped `oversizedShape`.
    double oversizedEventRate = 0.0;
    std::size_t oversizedMessageBytes = 50 * 1024 * 1024;
    OversizedShape oversizedShape = OversizedShape::wellFormed;
    double restFailureRate = 0.0; // REST calls answered with `restFailureStatus`
    int restFailureStatus = 503;
    double restDelayRate = 0.0; // REST calls answered only after `restDelay`
    std::chrono::milliseconds restDelay{0};
    // REST calls never answered: held until the client gives up and closes, or the server stops.
    double restHoldRate = 0.0;
    // Committed session posts (create a session, an execution or a correction, upload an image, stop
    // one or all sessions) whose answer is lost: the work is done, then the connection is reset.
    double lostAnswerRate = 0.0;
};

// A task the backend holds until model access is ready (and, with NewAPI as the main channel,
// until the balance is positive); then a session is created for it.
struct PendingLaunchOptions {
    std::string projectPath;
    std::string prompt; // empty: only the session is created
};

// What the scripted agent writes in a run.
enum class AgentScript {
    ordinary, // short plain replies and one "ls"
    markdown, // a Markdown-rich answer and a tool call with a few thousand lines of output
};

// A session made at start with a long finished history, for benchmarks.
struct SeedSession {
    std::size_t events = 0; // exactly this many events
    bool markdown = false; // answers rich in Markdown (code blocks, lists, now and then a table)
    std::string projectPath;
};

struct Options {
    int port = 8888; // 0 picks a free port; the address is always 127.0.0.1
    std::string adminKey;
    std::chrono::milliseconds stepDelay{120}; // pause between the scripted agent's steps
    std::optional<int> floodEvents; // executions emit this many events with no pause
    std::size_t maxImageBytes = 10 * 1024 * 1024;
    bool modelAccessConfigured = true; // a manually configured main channel at start
    bool newApiAccount = false; // a NewAPI account, connected as the main channel
    double newApiBalance = 0.0;
    bool giteeAiConnected = true;
    std::int64_t giteeAiExpiresInSeconds = 3 * 24 * 3600;
    std::optional<PendingLaunchOptions> pendingLaunch;
    std::vector<std::string> demoSessionPaths; // sessions created at start with one finished run
    std::vector<SeedSession> seedSessions;
    AgentScript agentScript = AgentScript::ordinary;
    bool verbose = false; // one line per request: method, path, status
    // Small answers leave at once (no Nagle delay behind the client's delayed ACK); false restores
    // the operating system's default, to measure a client against a backend that does not set it.
    bool tcpNoDelay = true;
    // A stream with nothing to send writes a comment line this often (zero: never), so that clients
    // and proxies see it alive.
    std::chrono::seconds streamKeepAlive{15};
    FaultOptions faults;
};

struct ParsedArguments {
    std::optional<Options> options;
    bool helpRequested = false;
    std::string error;
};

// Parses the command line. The admin key comes from --admin-key, else `environmentAdminKey`
// (MALTROVE_ADMIN_KEY); when both are empty the server generates one.
ParsedArguments parseArguments(const std::vector<std::string> &arguments, const std::string &environmentAdminKey);

std::string usageText();

} // namespace devserver
