#include "api/session_event_item.h"

#include "api/json_readers.h"

#include <string>

namespace {

// A text field that consecutive events nearly always repeat (their session, their execution, runs of one
// kind): when the bytes are those of the previous event, its QString is shared instead of decoding and
// allocating the same text again.
class RepeatedText {
public:
    QString of(const std::string &bytes)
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

// The string under `key`, or none when it is anything else (the caller's reader then decides).
const std::string *stringField(const Json &map, std::string_view key)
{
    const Json *value = findValue(map, key);
    return value && value->is_string() ? &value->get_ref<const std::string &>() : nullptr;
}

} // namespace

JsonPtr nullJsonPayload()
{
    static const JsonPtr null = std::make_shared<const Json>();
    return null;
}

SessionEventItem SessionEventItem::fromJson(Json map)
{
    thread_local RepeatedText sessionIds;
    thread_local RepeatedText executionIds;
    thread_local RepeatedText kinds;
    SessionEventItem item;
    // Strings take the shared path; anything else goes to the reader, which raises its error.
    const std::string *sessionId = stringField(map, "session_id");
    item.sessionId = sessionId ? sessionIds.of(*sessionId) : readString(map, "session_id");
    item.seq = readInt(map, "seq");
    const std::string *executionId = stringField(map, "execution_id");
    item.executionId = executionId ? std::optional<QString>(executionIds.of(*executionId))
                                   : readOptionalText(map, "execution_id");
    const std::string *kind = stringField(map, "kind");
    item.kind = kind ? kinds.of(*kind) : readString(map, "kind");
    const auto payload = map.find("payload");
    item.payload = payload != map.end() && !payload->is_null() ? std::make_shared<const Json>(std::move(*payload))
                                                                 : nullJsonPayload();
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
