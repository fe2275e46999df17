#include "api/session_event_item.h"

#include "api/json_dom.h"
#include "api/json_readers.h"

#include <string>

namespace {

// A text field that consecutive events nearly always repeat (their session, their execution, runs of one
// kind): when the bytes are those of the previous event, its QString is shared instead of decoding and
// allocating the same text again.
class RepeatedText {
public:
    QString of(std::string_view bytes)
    {
        if (!mSeen || bytes != mBytes) {
            mBytes = bytes;
            mText = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
            mSeen = true;
        }
        return mText;
    }

private:
    bool mSeen = false;
    std::string mBytes;
    QString mText;
};

thread_local RepeatedText sessionIds;
thread_local RepeatedText executionIds;
thread_local RepeatedText kinds;

} // namespace

JsonPtr nullJsonPayload()
{
    static const JsonPtr null = std::make_shared<const Json>();
    return null;
}

SessionEventItem SessionEventItem::fromJson(Json map)
{
    SessionEventItem item;
    // Strings take the shared path; anything else goes to the reader, which raises its error.
    const std::string *sessionId = findString(map, "session_id");
    item.sessionId = sessionId ? sessionIds.of(*sessionId) : readString(map, "session_id");
    item.seq = readInt(map, "seq");
    const std::string *executionId = findString(map, "execution_id");
    item.executionId =
        executionId ? std::optional<QString>(executionIds.of(*executionId)) : readOptionalText(map, "execution_id");
    const std::string *kind = findString(map, "kind");
    item.kind = kind ? kinds.of(*kind) : readString(map, "kind");
    const auto payload = map.find("payload");
    item.payload = payload != map.end() && !payload->is_null() ? std::make_shared<const Json>(std::move(*payload))
                                                               : nullJsonPayload();
    return item;
}

std::optional<SessionEventItem> SessionEventItem::fromPlainJsonText(std::string_view text, std::size_t capacity)
{
    JsonDom dom;
    simdjson::dom::object map;
    if (!dom.parse(text, capacity) || dom.root().get_object().get(map))
        return std::nullopt;
    // The last of repeated keys counts, as in nlohmann's reading.
    using Member = std::optional<simdjson::dom::element>;
    Member sessionId, seq, executionId, kind, payload;
    for (const simdjson::dom::key_value_pair field : map) {
        Member *member = field.key == "session_id" ? &sessionId
            : field.key == "seq"                   ? &seq
            : field.key == "execution_id"          ? &executionId
            : field.key == "kind"                  ? &kind
            : field.key == "payload"               ? &payload
                                                   : nullptr;
        if (member)
            *member = field.value;
    }
    using simdjson::dom::element_type;
    const auto isA = [](const Member &member, element_type type) { return member && member->type() == type; };
    // A non-negative integer is unsigned for nlohmann and a negative one signed; readInt takes both alike.
    if (!isA(sessionId, element_type::STRING) || !isA(seq, element_type::INT64) || !isA(kind, element_type::STRING))
        return std::nullopt;
    // Absent and null alike mean no execution.
    const bool withExecution = executionId && executionId->type() != element_type::NULL_VALUE;
    if (withExecution && executionId->type() != element_type::STRING)
        return std::nullopt;

    SessionEventItem item;
    item.sessionId = sessionIds.of(sessionId->get_string().value_unsafe());
    item.seq = seq->get_int64().value_unsafe();
    if (withExecution)
        item.executionId = executionIds.of(executionId->get_string().value_unsafe());
    item.kind = kinds.of(kind->get_string().value_unsafe());
    if (payload && payload->type() != element_type::NULL_VALUE) {
        auto value = std::make_shared<Json>();
        if (!dom.toJson(*payload, *value))
            return std::nullopt;
        item.payload = JsonPtr(std::move(value));
    } else {
        item.payload = nullJsonPayload();
    }
    return item;
}

bool SessionEventItem::isExecutionTerminal() const
{
    return kind == u"execution_terminal";
}

const Json &SessionEventItem::payloadValue() const
{
    return payload ? *payload : *nullJsonPayload();
}
