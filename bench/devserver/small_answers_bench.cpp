// Reads a long session's whole history page by page (100 events a page, as the client does) from an
// in-process development backend: with TCP_NODELAY (the default) and without (--no-tcp-nodelay), over
// one kept-alive connection and with a new connection per page. Prints the median of three reads.
//
//   small_answers_bench [events]      (default 50000)
#include "server.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr const char *adminKey = "bench-admin-key";

// Pages read and seconds taken to read the session's whole history.
struct Reading {
    int pages = 0;
    double seconds = 0;
};

// Follows the cursor: each request asks for events after the previous page's `last_seq`, until
// `has_more` is false. 50000 events at 100 a page take 500 requests. The loop ends only if the
// server eventually clears `has_more`.
Reading readHistory(int port, const std::string &session, bool keepAlive)
{
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(keepAlive);
    client.set_default_headers({{"Authorization", std::string("Bearer ") + adminKey}});
    Reading reading;
    // httplib connects on the first request, not on construction, so connection set-up falls
    // inside the measured time in both modes.
    const auto start = std::chrono::steady_clock::now();
    std::int64_t after = 0;
    for (bool more = true; more; ++reading.pages) {
        const auto result =
            client.Get("/api/v1/sessions/" + session + "/events?after_seq=" + std::to_string(after) + "&limit=100");
        // An empty result means no answer arrived at all, so it is tested before the status is
        // read through it.
        if (!result || result->status != 200) {
            throw std::runtime_error("page after " + std::to_string(after) + " failed");
        }
        const auto page = devserver::Json::parse(result->body)["data"];
        after = page["last_seq"].get<std::int64_t>();
        more = page["has_more"].get<bool>();
    }
    reading.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return reading;
}

void measure(int events, bool noDelay, const std::filesystem::path &project)
{
    devserver::Options options;
    // Port 0 leaves the choice to the system; the readings ask the server for the actual port.
    options.port = 0;
    options.adminKey = adminKey;
    // The prompt is an event itself, so 50000 requested events mean a flood of 49999.
    options.floodEvents = events - 1; // after the prompt
    options.tcpNoDelay = noDelay;
    devserver::Server server(options);
    std::string error;
    if (!server.start(&error)) {
        throw std::runtime_error(error);
    }
    devserver::Backend &backend = server.backend();
    const auto created =
        backend.createSession(devserver::Json{{"request_id", "bench"}, {"project_path", project.string()}});
    const std::string session = created.data["session_id"];
    backend.createExecution(session, devserver::Json{{"request_id", "run"}, {"prompt", "flood"}});
    backend.waitUntilIdle(session, std::chrono::minutes(5));

    // Both connection modes read the same session from the same server, so only the connection
    // handling differs between the two printed lines.
    for (const bool keepAlive : {true, false}) {
        std::vector<Reading> readings;
        for (int run = 0; run < 3; ++run) {
            readings.push_back(readHistory(server.port(), session, keepAlive));
        }
        std::sort(readings.begin(), readings.end(),
                  [](const Reading &a, const Reading &b) { return a.seconds < b.seconds; });
        // The middle of three sorted times: 0.9, 0.5 and 0.6 s give 0.6 s, so one slow run does
        // not shift the figure.
        const Reading &median = readings[1];
        std::printf("TCP_NODELAY %-3s %-22s %d pages in %.3f s (%.2f ms a page)\n", noDelay ? "on" : "off",
                    keepAlive ? "one kept-alive link:" : "a connection a page:", median.pages, median.seconds,
                    median.seconds * 1000 / median.pages);
    }
    server.stop();
}

} // namespace

int main(int argc, char **argv)
{
    // atoi yields 0 for text that is no number, and the lower bound turns that into 2: the prompt
    // and one flood event.
    const int events = argc > 1 ? std::max(2, std::atoi(argv[1])) : 50000;
    // The process id keeps runs at the same time from sharing, and deleting, one directory.
    const auto project = std::filesystem::temp_directory_path() / ("small-answers-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(project);
    std::printf("reading a history of %d events, 100 a page\n", events);
    // The option is fixed when a server is constructed, so each setting gets its own server and a
    // newly made history.
    for (const bool noDelay : {true, false}) {
        measure(events, noDelay, project);
    }
    std::filesystem::remove_all(project);
    return 0;
}
