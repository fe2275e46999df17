/*
 * Checks how command-line arguments become server options. parseArguments takes the arguments and
 * a fallback admin key, and its result holds either options or an error text, plus a flag for a
 * help request. One test runs accepted argument lists, each with its own check on the parsed
 * options; the other runs lists that must be refused with a message.
 */
#include "options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace devserver {
namespace {

TEST(DevserverOptions, ParsesSwitchesIntoOptions)
{
    // A pending launch needs an absolute path to an existing folder, as the refused cases below
    // show; the system's temporary directory meets both conditions.
    const std::string folder = std::filesystem::temp_directory_path().string();
    struct Case {
        std::vector<std::string> arguments;
        std::function<void(const Options &)> check;
    };
    // The first case has no switches and so pins the defaults; the others check the fields their
    // own switches set. A switch and its value may be two arguments or one joined with "=", and
    // both forms appear here.
    const std::vector<Case> cases{
        {{},
         [](const Options &o) {
             EXPECT_EQ(o.port, 8888);
             EXPECT_TRUE(o.modelAccessConfigured);
             EXPECT_FALSE(o.floodEvents);
             // No --admin-key is given, so the key is the second argument of parseArguments; the
             // next case shows the switch winning over it.
             EXPECT_EQ(o.adminKey, "from-env");
             EXPECT_TRUE(o.tcpNoDelay);
             EXPECT_EQ(o.streamKeepAlive.count(), 15);
         }},
        {{"--port", "0", "--admin-key", "k"},
         [](const Options &o) {
             EXPECT_EQ(o.port, 0);
             EXPECT_EQ(o.adminKey, "k");
         }},
        {{"--flood", "100000", "--step-ms", "0"},
         [](const Options &o) {
             EXPECT_EQ(o.floodEvents, 100000);
             EXPECT_EQ(o.stepDelay.count(), 0);
         }},
        {{"--newapi-balance", "2.5", "--unconfigured"},
         [](const Options &o) {
             // Giving a balance is enough to create the account; no separate switch asks for it.
             EXPECT_TRUE(o.newApiAccount);
             EXPECT_EQ(o.newApiBalance, 2.5);
             EXPECT_FALSE(o.modelAccessConfigured);
         }},
        {{"--pending-launch", folder, "--pending-launch-prompt", "go"},
         [&](const Options &o) {
             // An ASSERT, since the lines below dereference the optional.
             ASSERT_TRUE(o.pendingLaunch);
             EXPECT_EQ(o.pendingLaunch->projectPath, folder);
             EXPECT_EQ(o.pendingLaunch->prompt, "go");
         }},
        {{"--seed", "9", "--cut-stream-after", "3", "--skip-seq-rate", "0.25", "--fail-rate", "1", "--fail-status",
          "502", "--delay-rate", "0.5", "--delay-ms", "40", "--unknown-event-after", "0"},
         [](const Options &o) {
             EXPECT_EQ(o.faults.seed, 9u);
             EXPECT_EQ(o.faults.cutStreamAfterEvents, 3);
             EXPECT_EQ(o.faults.skipSeqRate, 0.25);
             EXPECT_EQ(o.faults.restFailureRate, 1.0);
             EXPECT_EQ(o.faults.restFailureStatus, 502);
             EXPECT_EQ(o.faults.restDelayRate, 0.5);
             EXPECT_EQ(o.faults.restDelay.count(), 40);
             // Zero is a real setting here and must not be taken for "not given".
             EXPECT_EQ(o.faults.unknownEventAfter, 0);
         }},
        {{"--no-tcp-nodelay", "--stream-keepalive-seconds=0", "--stall-stream-after", "3", "--stall-stream-rate=0.1",
          "--oversized-rate", "0.5", "--oversized-bytes", "1000", "--oversized-shape", "unterminated-close",
          "--hold-rate", "0.2", "--lost-answer-rate", "1"},
         [](const Options &o) {
             EXPECT_FALSE(o.tcpNoDelay);
             // Zero must be kept as given and not replaced by the default of 15 seconds.
             EXPECT_EQ(o.streamKeepAlive.count(), 0);
             EXPECT_EQ(o.faults.stallStreamAfterEvents, 3);
             EXPECT_EQ(o.faults.stallStreamRate, 0.1);
             EXPECT_EQ(o.faults.oversizedEventRate, 0.5);
             EXPECT_EQ(o.faults.oversizedMessageBytes, 1000u);
             EXPECT_EQ(o.faults.oversizedShape, OversizedShape::unterminatedThenClose);
             EXPECT_EQ(o.faults.restHoldRate, 0.2);
             EXPECT_EQ(o.faults.lostAnswerRate, 1.0);
         }},
        {{"--agent-script", "markdown", "--seed-session", "50000:markdown", "--seed-session=7"},
         [](const Options &o) {
             EXPECT_EQ(o.agentScript, AgentScript::markdown);
             // A repeated --seed-session adds an entry and keeps the order. "50000:markdown"
             // splits at the colon into a count and a style; "7" has no style, so markdown stays
             // false.
             ASSERT_EQ(o.seedSessions.size(), 2u);
             EXPECT_EQ(o.seedSessions[0].events, 50000u);
             EXPECT_TRUE(o.seedSessions[0].markdown);
             EXPECT_EQ(o.seedSessions[1].events, 7u);
             EXPECT_FALSE(o.seedSessions[1].markdown);
             // Seeded sessions name no folder, so they get the directory the process runs in.
             EXPECT_EQ(o.seedSessions[1].projectPath, std::filesystem::current_path().string());
         }},
    };
    for (const auto &c : cases) {
        const auto parsed = parseArguments(c.arguments, "from-env");
        // Stops before the dereference below and shows the parser's message when a list is
        // refused.
        ASSERT_TRUE(parsed.options) << parsed.error;
        c.check(*parsed.options);
    }
}

TEST(DevserverOptions, RefusesInvalidArguments)
{
    // Among the limits shown: 70000 exceeds the highest port, 65535; rates such as 1.5 and 2
    // exceed 1; a launch prompt needs a launch to belong to; and a seeded session needs at least
    // one event.
    const std::vector<std::vector<std::string>> refused{
        {"--port", "70000"},
        {"--port"},
        {"--skip-seq-rate", "1.5"},
        {"--fail-status", "404"},
        {"--pending-launch", "relative"},
        {"--pending-launch", "/nonexistent/x"},
        {"--pending-launch-prompt", "only a prompt"},
        {"--what"},
        {"--step-ms", "-1"},
        {"--oversized-shape", "round"},
        {"--hold-rate=2"},
        {"--verbose=yes"},
        {"--agent-script", "html"},
        {"--seed-session", "0"},
        {"--seed-session", "10:html"},
    };
    for (const auto &arguments : refused) {
        const auto parsed = parseArguments(arguments, "");
        // Both halves matter: no options may come back, and the message must not be empty, so the
        // user learns why.
        EXPECT_FALSE(parsed.options) << arguments.front();
        EXPECT_FALSE(parsed.error.empty()) << arguments.front();
    }
    EXPECT_TRUE(parseArguments({"--help"}, "").helpRequested);
}

} // namespace
} // namespace devserver
