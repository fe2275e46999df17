#include "api/session_event_item.h"

#include "api/json_readers.h"

JsonPtr nullJsonPayload()
{
    static const JsonPtr null = std::make_shared<const Json>();
    return null;
}

SessionEventItem SessionEventItem::fromJson(Json map)
{
    SessionEventItem item;
    item.sessionId = readString(map, "session_id");
    item.seq = readInt(map, "seq");
    item.executionId = readOptionalText(map, "execution_id");
    item.kind = readString(map, "kind");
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
