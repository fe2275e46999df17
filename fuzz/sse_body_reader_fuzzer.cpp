// The event-stream body reader: a body read in one piece and the same body cut into random pieces, as the
// network may cut it, must give the same messages and end the same way. The message limit is small here,
// so that inputs of a few kilobytes reach it.
//
// Input: the body, then four bytes choosing where it is cut.
#include "fuzz_check.h"

#include "api/api_failures.h"
#include "api/sse_body_reader.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t messageLimit = 4096;

// What a reading gave: each delivered message in one line, then how it ended.
struct Reading {
    std::vector<std::string> messages;
    std::string end;

    bool operator==(const Reading &) const = default;
};

std::string describe(const SessionStreamMessage &message)
{
    if (const auto *event = std::get_if<SessionStreamEvent>(&message)) {
        const SessionEventItem &item = event->item;
        return "event " + item.sessionId.toStdString() + " " + std::to_string(item.seq) + " "
            + item.executionId.value_or(QStringLiteral("-")).toStdString() + " " + item.kind.toStdString() + " "
            + item.payloadValue().dump();
    }
    if (const auto *end = std::get_if<SessionStreamEnd>(&message))
        return "end " + end->sessionId.toStdString() + " " + std::to_string(end->lastSeq) + " "
            + end->reason.toStdString();
    const auto &error = std::get<SessionStreamError>(message);
    return "error " + error.code.toStdString() + " " + error.message.toStdString();
}

Reading read(std::string_view body, const std::vector<std::size_t> &cuts)
{
    Reading reading;
    SseBodyReader reader(messageLimit);
    const SseBodyReader::MessageSink sink = [&reading](SessionStreamMessage &&message) {
        reading.messages.push_back(describe(message));
        return true;
    };
    try {
        std::size_t start = 0;
        for (const std::size_t cut : cuts) {
            reader.feed(body.substr(start, cut - start), sink);
            start = cut;
        }
        reader.feed(body.substr(start), sink);
        reader.finish(sink);
        reading.end = "finished";
    } catch (const MaltroveApiException &error) {
        reading.end = error.code.toStdString();
    } catch (const DecodeFailure &) {
        reading.end = "not UTF-8";
    } catch (const TypeFailure &) {
        reading.end = "type failure";
    }
    return reading;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 4)
        return 0;
    std::uint32_t seed = 0;
    std::memcpy(&seed, data + size - 4, 4);
    const std::string_view body(reinterpret_cast<const char *>(data), size - 4);

    // Cuts at random places: mostly short pieces (a byte-order mark or a CRLF cut in two), some long ones.
    std::minstd_rand random(seed);
    std::vector<std::size_t> cuts;
    for (std::size_t at = 0; at < body.size();) {
        at += random() % 2 ? 1 + random() % 4 : 1 + random() % 256;
        if (at < body.size())
            cuts.push_back(at);
    }
    fuzzCheck(read(body, {}) == read(body, cuts), "where the body is cut changes nothing");
    return 0;
}
