// What the conversation makes of a page of events: merged and cut down by the compaction rules, then the
// header and display text of every entry shown and the activity label. Large payloads (see the generated
// seeds) make any work that grows faster than the text a timeout finding.
#include "backend_answer.h"
#include "fuzz_check.h"

#include "api/json_readers.h"
#include "api/session_records.h"
#include "session/event_compaction.h"
#include "session/session_event_kinds.h"
#include "session/session_event_texts.h"

#include <QDateTime>

namespace {

void checkToolOutputLine(const SessionEventItem &event)
{
    const std::string *text = findString(event.payloadValue(), "text");
    if (event.kind != SessionEventKinds::toolOutput || !text)
        return;
    const std::string line = toolOutputDisplayLine(*text);
    fuzzCheck(utf16Length(line) <= toolOutputLineLimit, "a tool output line keeps at most the line limit");
    fuzzCheck(QString::fromStdString(line).toStdString() == line, "a cut never splits a character");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    decodeBackendAnswer(data, size, [](Json map) {
        const SessionEventsPage page = SessionEventsPage::fromJson(std::move(map));
        for (const SessionEventItem &event : page.items)
            checkToolOutputLine(event);
        const SessionEventList shown = displaySessionEvents(compactSessionEvents(page.items));
        for (const SessionEventItem &entry : shown) {
            sessionEventHeaderText(entry);
            sessionEventDisplayText(entry);
        }
        const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000);
        sessionActivityText(shown, now.addSecs(-90), now);
    });
    return 0;
}
