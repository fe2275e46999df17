/*
 * Turns the command line into an Options value, an error message or a request for help.
 * parseArguments() walks the arguments once and looks each flag up in two tables: plainFlags() for
 * switches that stand alone, valueFlags() for those that take a value. The handler found there
 * writes into a local Options, and the first error message ends the parse. That local value
 * reaches the result only after the loop and the check across flags have passed, so a half-filled
 * one never gets out.
 */
#include "options.h"

#include <filesystem>
#include <functional>
#include <map>

namespace devserver {

namespace {

// Both ends are accepted, so 0 and 1 are valid rates; 1.5, -0.1 and text that is no number all
// give nullopt, and the caller can't tell these cases apart.
std::optional<double> parseRate(const std::string &text)
{
    const auto value = parseNumber<double>(text);
    if (!value || *value < 0.0 || *value > 1.0) {
        return std::nullopt;
    }
    return value;
}

bool isDirectory(const std::string &path)
{
    std::error_code error;
    // The absolute test comes first, so a relative path is refused without touching the disk.
    // Passing the error code selects the overload that reports a file system failure as false
    // instead of throwing.
    return std::filesystem::path(path).is_absolute() && std::filesystem::is_directory(path, error);
}

using ValueHandler = std::function<std::string(Options &, const std::string &)>; // "" = accepted

// Shared by the handlers of whole-number flags. `target` is written only on success; `flag` serves
// only to name the switch in the message. Zero passes, so a handler that must refuse it needs its
// own check.
std::string needNonNegativeInt(const std::string &flag, const std::string &value, int &target)
{
    const auto number = parseNumber<int>(value);
    if (!number || *number < 0) {
        return flag + " expects a whole number >= 0";
    }
    target = *number;
    return {};
}

// Same contract as needNonNegativeInt(), but handlers pass the option field itself as `target`: a
// refused value leaves the field as it was.
std::string needRate(const std::string &flag, const std::string &value, double &target)
{
    const auto rate = parseRate(value);
    if (!rate) {
        return flag + " expects a fraction between 0 and 1";
    }
    target = *rate;
    return {};
}

// The map is built on the first call and shared by later ones, so the returned reference stays
// valid. Handlers capture nothing and get the Options to fill on each call. A flag added here is
// recognised at once, but usageText() must be extended separately.
const std::map<std::string, ValueHandler> &valueFlags()
{
    static const std::map<std::string, ValueHandler> flags = {
        {"--port",
         [](Options &o, const std::string &v) {
             const auto port = parseNumber<int>(v);
             if (!port || *port < 0 || *port > 65535) {
                 // The lambda has no declared return type, so its return statements must all
                 // deduce the same one. A bare literal here would deduce const char * and clash
                 // with the std::string returned below.
                 return std::string("--port expects 0..65535");
             }
             o.port = *port;
             return std::string();
         }},
        {"--admin-key",
         [](Options &o, const std::string &v) {
             o.adminKey = v;
             return std::string();
         }},
        {"--step-ms",
         [](Options &o, const std::string &v) {
             int ms = 0;
             auto error = needNonNegativeInt("--step-ms", v, ms);
             // A refused value leaves `ms` at 0, and that 0 is still stored. It has no effect,
             // because parseArguments() drops the whole Options once a handler returns an error.
             o.stepDelay = std::chrono::milliseconds(ms);
             return error;
         }},
        {"--flood",
         [](Options &o, const std::string &v) {
             int count = 0;
             auto error = needNonNegativeInt("--flood", v, count);
             o.floodEvents = count;
             return error;
         }},
        {"--max-image-bytes",
         [](Options &o, const std::string &v) {
             const auto bytes = parseNumber<std::size_t>(v);
             // Zero needs its own test because the type is unsigned and parses it as a normal
             // number.
             if (!bytes || *bytes == 0) {
                 return std::string("--max-image-bytes expects a positive number");
             }
             o.maxImageBytes = *bytes;
             return std::string();
         }},
        {"--newapi-balance",
         [](Options &o, const std::string &v) {
             const auto balance = parseNumber<double>(v);
             if (!balance) {
                 return std::string("--newapi-balance expects a number");
             }
             // Giving a balance also switches the account on, so --newapi-balance 5 works without
             // --newapi-account, in whichever order the two come. The sign isn't checked: -5 is
             // stored as given.
             o.newApiAccount = true;
             o.newApiBalance = *balance;
             return std::string();
         }},
        {"--giteeai-expires-in",
         [](Options &o, const std::string &v) {
             const auto seconds = parseNumber<std::int64_t>(v);
             // Only the format is checked, not the range, so a negative count such as -60 is
             // accepted and stored as it is.
             if (!seconds) {
                 return std::string("--giteeai-expires-in expects seconds");
             }
             o.giteeAiExpiresInSeconds = *seconds;
             return std::string();
         }},
        {"--pending-launch",
         [](Options &o, const std::string &v) {
             if (!isDirectory(v)) {
                 return "--pending-launch: not an existing absolute directory: " + v;
             }
             // --pending-launch and --pending-launch-prompt fill the same structure and may come
             // in either order. Creating it only when absent keeps a prompt that was given first.
             if (!o.pendingLaunch) {
                 o.pendingLaunch = PendingLaunchOptions{};
             }
             o.pendingLaunch->projectPath = v;
             return std::string();
         }},
        {"--pending-launch-prompt",
         [](Options &o, const std::string &v) {
             // Without an earlier --pending-launch this creates the structure with no path in it.
             // That is allowed here, since the path may still follow; parseArguments() checks for
             // it after the loop.
             if (!o.pendingLaunch) {
                 o.pendingLaunch = PendingLaunchOptions{};
             }
             o.pendingLaunch->prompt = v;
             return std::string();
         }},
        {"--demo-session",
         [](Options &o, const std::string &v) {
             if (!isDirectory(v)) {
                 return "--demo-session: not an existing absolute directory: " + v;
             }
             // Appends rather than overwrites, so each use of the flag adds one more session; the
             // same path given twice is listed twice.
             o.demoSessionPaths.push_back(v);
             return std::string();
         }},
        {"--agent-script",
         [](Options &o, const std::string &v) {
             static const std::map<std::string, AgentScript> scripts{{"ordinary", AgentScript::ordinary},
                                                                     {"markdown", AgentScript::markdown}};
             // The lookup is exact and case-sensitive: "markdown" is found, "Markdown" gets the
             // error.
             const auto script = scripts.find(v);
             if (script == scripts.end()) {
                 return std::string("--agent-script expects ordinary or markdown");
             }
             o.agentScript = script->second;
             return std::string();
         }},
        {"--seed-session",
         [](Options &o, const std::string &v) {
             const std::size_t colon = v.find(':');
             // Without a colon, `colon` is npos and substr() takes the whole text. "500:markdown"
             // splits into 500 and "markdown", while "500" gives 500 and an empty style.
             const auto events = parseNumber<std::size_t>(v.substr(0, colon));
             const std::string style = colon == std::string::npos ? "" : v.substr(colon + 1);
             // An empty style means plain events, so "500:" is accepted just like "500". Any other
             // word than markdown is refused, and so is a count of zero.
             if (!events || *events == 0 || (style != "" && style != "markdown")) {
                 return std::string("--seed-session expects EVENTS or EVENTS:markdown");
             }
             std::error_code error;
             // The working folder is read now, while parsing, so a later change of folder doesn't
             // alter the stored path. With the error code, a failed lookup yields an empty path
             // instead of an exception.
             o.seedSessions.push_back(SeedSession{*events, style == "markdown",
                                                  std::filesystem::current_path(error).string()});
             return std::string();
         }},
        {"--seed",
         [](Options &o, const std::string &v) {
             const auto seed = parseNumber<std::uint64_t>(v);
             if (!seed) {
                 return std::string("--seed expects a whole number");
             }
             o.faults.seed = *seed;
             return std::string();
         }},
        {"--cut-stream-after",
         [](Options &o, const std::string &v) {
             int count = 0;
             auto error = needNonNegativeInt("--cut-stream-after", v, count);
             // Zero is a valid count and is stored like any other.
             o.faults.cutStreamAfterEvents = count;
             return error;
         }},
        {"--unknown-event-after",
         [](Options &o, const std::string &v) {
             int count = 0;
             auto error = needNonNegativeInt("--unknown-event-after", v, count);
             o.faults.unknownEventAfter = count;
             return error;
         }},
        {"--skip-seq-rate",
         [](Options &o, const std::string &v) { return needRate("--skip-seq-rate", v, o.faults.skipSeqRate); }},
        {"--repeat-seq-rate",
         [](Options &o, const std::string &v) { return needRate("--repeat-seq-rate", v, o.faults.repeatSeqRate); }},
        {"--reorder-seq-rate",
         [](Options &o, const std::string &v) { return needRate("--reorder-seq-rate", v, o.faults.reorderSeqRate); }},
        {"--fail-rate",
         [](Options &o, const std::string &v) { return needRate("--fail-rate", v, o.faults.restFailureRate); }},
        {"--fail-status",
         [](Options &o, const std::string &v) {
             const auto status = parseNumber<int>(v);
             // Both ends are included: 500 and 599 pass, while 499, 600 and a status such as 404
             // are refused.
             if (!status || *status < 500 || *status > 599) {
                 return std::string("--fail-status expects 500..599");
             }
             o.faults.restFailureStatus = *status;
             return std::string();
         }},
        {"--delay-rate",
         [](Options &o, const std::string &v) { return needRate("--delay-rate", v, o.faults.restDelayRate); }},
        {"--delay-ms",
         [](Options &o, const std::string &v) {
             int ms = 0;
             auto error = needNonNegativeInt("--delay-ms", v, ms);
             o.faults.restDelay = std::chrono::milliseconds(ms);
             return error;
         }},
        {"--stream-keepalive-seconds",
         [](Options &o, const std::string &v) {
             int seconds = 0;
             auto error = needNonNegativeInt("--stream-keepalive-seconds", v, seconds);
             o.streamKeepAlive = std::chrono::seconds(seconds);
             return error;
         }},
        {"--stall-stream-after",
         [](Options &o, const std::string &v) {
             int count = 0;
             auto error = needNonNegativeInt("--stall-stream-after", v, count);
             o.faults.stallStreamAfterEvents = count;
             return error;
         }},
        {"--stall-stream-rate",
         [](Options &o, const std::string &v) {
             return needRate("--stall-stream-rate", v, o.faults.stallStreamRate);
         }},
        {"--oversized-rate",
         [](Options &o, const std::string &v) {
             return needRate("--oversized-rate", v, o.faults.oversizedEventRate);
         }},
        {"--oversized-bytes",
         [](Options &o, const std::string &v) {
             const auto bytes = parseNumber<std::size_t>(v);
             if (!bytes || *bytes == 0) {
                 return std::string("--oversized-bytes expects a positive number");
             }
             o.faults.oversizedMessageBytes = *bytes;
             return std::string();
         }},
        {"--oversized-shape",
         [](Options &o, const std::string &v) {
             // The command-line words differ from the enumerator names: "unterminated-open"
             // selects unterminatedThenSilence and "unterminated-close" selects
             // unterminatedThenClose. A new shape needs an entry here, in the error message below
             // and in the help text.
             static const std::map<std::string, OversizedShape> shapes{
                 {"well-formed", OversizedShape::wellFormed},
                 {"unterminated-open", OversizedShape::unterminatedThenSilence},
                 {"unterminated-close", OversizedShape::unterminatedThenClose},
             };
             const auto shape = shapes.find(v);
             if (shape == shapes.end()) {
                 return std::string("--oversized-shape expects well-formed, unterminated-open or unterminated-close");
             }
             o.faults.oversizedShape = shape->second;
             return std::string();
         }},
        {"--hold-rate",
         [](Options &o, const std::string &v) { return needRate("--hold-rate", v, o.faults.restHoldRate); }},
        {"--lost-answer-rate",
         [](Options &o, const std::string &v) {
             return needRate("--lost-answer-rate", v, o.faults.lostAnswerRate);
         }},
    };
    return flags;
}

// Switches without a value.
const std::map<std::string, std::function<void(Options &)>> &plainFlags()
{
    // These handlers can't fail, so they return nothing. Each sets its field to a fixed value,
    // which makes repeating a switch harmless.
    static const std::map<std::string, std::function<void(Options &)>> flags = {
        {"--unconfigured", [](Options &o) { o.modelAccessConfigured = false; }},
        {"--newapi-account", [](Options &o) { o.newApiAccount = true; }},
        {"--giteeai-disconnected", [](Options &o) { o.giteeAiConnected = false; }},
        {"--verbose", [](Options &o) { o.verbose = true; }},
        {"--no-tcp-nodelay", [](Options &o) { o.tcpNoDelay = false; }},
    };
    return flags;
}

} // namespace

// `environmentAdminKey` is only a fallback for the admin key. When a flag that sets a single field
// is repeated, the last one wins, because handlers simply overwrite it.
ParsedArguments parseArguments(const std::vector<std::string> &arguments, const std::string &environmentAdminKey)
{
    ParsedArguments result;
    Options options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // "--flag value" or "--flag=value".
        const std::size_t equals = arguments[i].find('=');
        // The split is at the first equals sign, so a value may contain more of them:
        // "--admin-key=a=b" gives the flag "--admin-key" and the value "a=b". With no equals sign,
        // substr() returns the whole argument.
        const std::string flag = arguments[i].substr(0, equals);
        // The optional keeps "--admin-key=" (a value that is present but empty) apart from
        // "--admin-key" (the value is the next argument).
        const std::optional<std::string> inlineValue =
            equals == std::string::npos ? std::nullopt : std::optional(arguments[i].substr(equals + 1));
        // Help ends the parse at once, so later arguments aren't looked at and the options stay
        // unset. A bad argument before it still wins, as its error has already returned.
        if (flag == "--help" || flag == "-h") {
            result.helpRequested = true;
            return result;
        }
        // A plain switch written with a value isn't taken here. "--verbose=1" falls through to the
        // value table, isn't found there and is reported as unknown.
        if (const auto plain = plainFlags().find(flag); plain != plainFlags().end() && !inlineValue) {
            plain->second(options);
            continue;
        }
        const auto handler = valueFlags().find(flag);
        if (handler == valueFlags().end()) {
            result.error = "unknown argument: " + arguments[i];
            return result;
        }
        // This bounds check is what allows the `++i` below to read the next argument. For "--port"
        // as the last argument, i + 1 equals the size and the parse stops here.
        if (!inlineValue && i + 1 >= arguments.size()) {
            result.error = flag + " needs a value";
            return result;
        }
        // The index moves on only when the value is a separate argument. For "--port 80", i goes
        // from 0 to 1 here and the loop then continues at 2; for "--port=80" it stays at 0 and
        // continues at 1. The next argument is taken whatever it looks like, so "--admin-key
        // --verbose" makes "--verbose" the key.
        if (auto error = handler->second(options, inlineValue ? *inlineValue : arguments[++i]); !error.empty()) {
            result.error = std::move(error);
            return result;
        }
    }
    // Checked after the loop because the two flags may come in either order. --pending-launch
    // refuses an empty path, so an empty one here means that only the prompt was given.
    if (options.pendingLaunch && options.pendingLaunch->projectPath.empty()) {
        result.error = "--pending-launch-prompt needs --pending-launch";
        return result;
    }
    // An empty key counts as not given, so "--admin-key=" also falls back to the environment. If
    // that is empty too, the key leaves here empty.
    if (options.adminKey.empty()) {
        options.adminKey = environmentAdminKey;
    }
    // The only place where the result gets its options; each return above leaves them unset.
    result.options = std::move(options);
    return result;
}

std::string usageText()
{
    // A raw string, so line breaks, indentation and quotes are printed as they stand here. Nothing
    // links it to the flag tables or to the defaults in Options: a change to a flag, range or
    // default has to be repeated in this text.
    return R"(Usage: maltrove-devserver [options]

An in-memory development backend for Maltrove on 127.0.0.1.

  --port N                  port to listen on (default 8888; 0 picks a free port)
  --admin-key KEY           admin key (default: $MALTROVE_ADMIN_KEY, else a random key printed once)
  --step-ms N               pause between the scripted agent's steps (default 120)
  --flood N                 executions emit N small events as fast as possible
  --max-image-bytes N       largest accepted image upload (default 10485760)
  --unconfigured            start without a configured main channel
  --newapi-account          start with a NewAPI account connected as the main channel
  --newapi-balance X        that account's balance (implies --newapi-account; default 0)
  --giteeai-disconnected    start without a GiteeAI connection
  --giteeai-expires-in S    GiteeAI subscription expiry, seconds from now (default 259200)
  --pending-launch PATH     hold a launch on PATH until model access is ready
  --pending-launch-prompt T prompt the launched session starts with
  --demo-session PATH       create a session on PATH with one finished run (repeatable)
  --seed-session N[:markdown]
                            create a session on the working folder whose finished history holds
                            N events, plain or rich in Markdown (repeatable; for benchmarks)
  --agent-script S          ordinary (default) or markdown: runs answer in Markdown (headings,
                            lists, a table, code blocks) and run a test whose output is 3,000
                            lines long
  --verbose                 print one line per request (method, path, status)
  --no-tcp-nodelay          leave Nagle's algorithm on (small answers then wait for the client's
                            delayed ACK), to measure a client against a backend that does not set it
  --stream-keepalive-seconds N
                            an event stream with nothing to send writes a comment line every N
                            seconds (default 15; 0: never)

Faults (deterministic for a given --seed; the paged event list always stays complete):
  --seed N                  seed of every fault decision (default 1)
 streams:
  --cut-stream-after N      close each event stream abruptly after N events
  --skip-seq-rate P         leave a fraction P of events out of streams
  --repeat-seq-rate P       send a fraction P of events twice
  --reorder-seq-rate P      swap a fraction P of events with the next one
  --unknown-event-after N   after N events send one message with an unknown event name
  --stall-stream-after N    each stream falls silent after N events: nothing more, no keep-alive
                            comment, the connection left open, while the session goes on
  --stall-stream-rate P     a stream falls silent after any event with chance P
  --oversized-rate P        send a fraction P of events as one oversized message
  --oversized-bytes N       its data line's size (default 52428800)
  --oversized-shape S       well-formed (the event padded with JSON white space, the default),
                            unterminated-open (the line never ends, the connection stays open) or
                            unterminated-close (the line never ends, the connection closes)
 REST calls:
  --fail-rate P             answer a fraction P of REST calls with a 5xx error
  --fail-status N           status of those errors (default 503)
  --delay-rate P            answer a fraction P of REST calls late
  --delay-ms N              how late (default 0)
  --hold-rate P             never answer a fraction P of REST calls (held until the client closes)
  --lost-answer-rate P      lose the answer to a fraction P of committed session posts (create a
                            session, an execution or a correction, upload an image, stop): the
                            work is done, then the connection is reset; a retry with the same
                            "request_id" is answered from the first result

Every switch with a value may also be written --switch=value.
)";
}

} // namespace devserver
