/*
 * Turns session events and session summaries into the strings and filtered lists that a screen
 * displays. displaySessionEvents filters a list and appends the survivors again under the
 * compaction rules, while sessionEventDisplayText picks one body text per event and falls back to
 * size-limited JSON. The activity functions read an event list from its newest end to name the
 * current work, and sessionActivityText adds the running time. No function changes its input or
 * keeps state between calls, so they can be called in any order.
 */
#include "session/session_event_texts.h"

#include "api/json_readers.h"
#include "session/event_compaction.h"
#include "session/session_event_kinds.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

const std::string *nonEmptyTextAt(const Json &payload, std::string_view key)
{
    const std::string *text = findString(payload, key);
    return text && !text->empty() ? text : nullptr;
}

// Prints a JSON value as Json::dump(2) does, up to a number of bytes: every line of a nested payload is
// indented by its depth, so the whole text can grow with the square of the payload's size, and only the
// part that is shown is ever built.
class BoundedJsonPrinter {
public:
    explicit BoundedJsonPrinter(std::size_t limit) : mLimit(limit) { }

    // False when the text reached the limit and stops there.
    bool print(const Json &value, std::size_t depth)
    {
        // Scalars and empty containers are dumped compactly, so an empty object gives "{}" on one
        // line; only filled containers are spread over lines. Invalid UTF-8 is replaced rather
        // than thrown on. Each false from a nested call is passed straight up, so nothing is added
        // once the limit has been hit.
        const bool object = value.is_object();
        if ((!object && !value.is_array()) || value.empty())
            return append(value.dump(-1, ' ', false, Json::error_handler_t::replace));
        if (!append(object ? "{" : "["))
            return false;
        bool first = true;
        for (auto member = value.begin(); member != value.end(); ++member) {
            // The exchange yields true only for the first member, so a comma goes before each
            // later one and none trails the last.
            if (!std::exchange(first, false) && !append(","))
                return false;
            if (!newLine(depth + 1))
                return false;
            // The key is wrapped in a Json string so that it is quoted and escaped by the same
            // dump as any other scalar.
            if (object && !(print(Json(member.key()), depth + 1) && append(": ")))
                return false;
            if (!print(*member, depth + 1))
                return false;
        }
        return newLine(depth) && append(object ? "}" : "]");
    }

    std::string &text() { return mText; }

private:
    bool newLine(std::size_t depth) { return append("\n") && append(std::string(2 * depth, ' ')); }

    bool append(std::string_view bytes)
    {
        // The text never grows past mLimit, so this unsigned subtraction cannot wrap. A text that
        // fills the limit exactly still counts as complete; the first byte beyond it makes the
        // result false, after as many bytes as fit have been kept.
        if (bytes.size() <= mLimit - mText.size()) {
            mText.append(bytes);
            return true;
        }
        mText.append(bytes.substr(0, mLimit - mText.size()));
        return false;
    }

    std::size_t mLimit;
    std::string mText;
};

// Payloads are shown as they came: key order kept, never failing on text that is not valid UTF-8. A text
// beyond the limit is cut at a character, with an ellipsis and a note that it was cut.
QString indentedJson(const Json &payload)
{
    BoundedJsonPrinter printer(payloadDisplayTextLimit);
    if (printer.print(payload, 0))
        return QString::fromStdString(printer.text());
    std::string &text = printer.text();
    // A character that the limit cut is left out whole.
    std::size_t lead = text.size();
    // Steps back over UTF-8 continuation bytes (10xxxxxx) to the byte that begins the last
    // character. For a text ending in E4 BD, lead moves back past BD and the next check finds E4,
    // which announces three bytes; only two are there, so both are dropped. A complete last
    // character is kept.
    while (lead > 0 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80)
        --lead;
    if (lead > 0 && static_cast<unsigned char>(text[lead - 1]) >= 0xC0) {
        const unsigned char first = static_cast<unsigned char>(text[--lead]);
        const std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : 2;
        if (text.size() - lead < length)
            text.resize(lead);
    }
    return QString::fromStdString(text)
        + QStringLiteral("…\n（内容过长，只显示前 %1 KB）").arg(payloadDisplayTextLimit / 1024);
}

bool isHiddenStatusCode(std::string_view code)
{
    return code == "execution_started" || code == "codex_app_server_notification" || code == "codex_thread_started"
        || code == "codex_turn_started";
}

} // namespace

// Only status events can be hidden here, and one without a code is shown. Older execution ends are
// filtered separately in displaySessionEvents.
bool shouldDisplaySessionEvent(const SessionEventItem &event)
{
    if (event.kind != SessionEventKinds::status)
        return true;
    const std::string *code = findString(event.payloadValue(), "code");
    return !code || !isHiddenStatusCode(*code);
}

std::optional<qint64> latestVisibleExecutionTerminalSeq(const SessionEventList &events)
{
    // Both values end up as the last match in list order, then the sequence numbers are compared.
    // With a user message 5 and an execution end 9 the result is 9; once a user message 12
    // follows, 9 < 12 gives none.
    std::optional<qint64> lastUserMessage;
    std::optional<qint64> lastTerminal;
    for (const SessionEventItem &event : events) {
        if (event.kind == SessionEventKinds::userMessage)
            lastUserMessage = event.seq;
        else if (event.kind == SessionEventKinds::executionTerminal)
            lastTerminal = event.seq;
    }
    if (!lastTerminal || (lastUserMessage && *lastTerminal < *lastUserMessage))
        return std::nullopt;
    return lastTerminal;
}

SessionEventList displaySessionEvents(const SessionEventList &events)
{
    // Computed from the unfiltered list before the loop. When it is empty it equals no sequence
    // number, so every execution end is dropped.
    const std::optional<qint64> keep = latestVisibleExecutionTerminalSeq(events);
    SessionEventList shown;
    for (const SessionEventItem &event : events) {
        if (!shouldDisplaySessionEvent(event))
            continue;
        if (event.kind == SessionEventKinds::executionTerminal && event.seq != keep)
            continue;
        appendCompactedSessionEvent(shown, event);
    }
    return shown;
}

std::optional<QString> sessionEventHeaderText(const SessionEventItem &event)
{
    if (event.kind == SessionEventKinds::assistantMessage || event.kind == SessionEventKinds::userMessage
        || event.kind == SessionEventKinds::executionTerminal)
        return std::nullopt;
    return QString::number(event.seq) + QStringLiteral("  ") + event.kind;
}

QString sessionEventDisplayText(const SessionEventItem &event)
{
    // "text" comes first whenever it is not empty; read directly, a streamed answer's payload value is
    // never built just to be shown.
    if (const std::string_view text = event.payload.text();
        !text.empty() && event.kind != SessionEventKinds::executionTerminal)
        return fromUtf8(text);
    const Json &payload = event.payloadValue();
    if (!payload.is_object()) {
        if (payload.is_null())
            return QString();
        if (payload.is_string())
            return fromUtf8(payload.get_ref<const std::string &>());
        // Numbers and booleans as their JSON text; lists in the same indented form as objects.
        return payload.is_array()
            ? indentedJson(payload)
            : QString::fromStdString(payload.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    // Execution ends skipped the text shortcut above, so their status wins over "text": status
    // "completed" with 75 elapsed seconds gives "completed · 1:15". Without a status they fall
    // through to the general keys.
    if (event.kind == SessionEventKinds::executionTerminal) {
        if (const std::string *status = nonEmptyTextAt(payload, "status")) {
            const auto elapsed = payloadElapsedText(payload);
            return elapsed ? fromUtf8(*status) + QStringLiteral(" · ") + *elapsed : fromUtf8(*status);
        }
    }
    // The order is the priority: the first key holding a non-empty string wins, and empty strings
    // are passed over.
    for (const std::string_view key : {"text", "delta", "message", "status", "code"}) {
        if (const std::string *text = nonEmptyTextAt(payload, key))
            return fromUtf8(*text);
    }
    return indentedJson(payload);
}

std::optional<QString> payloadElapsedText(const Json &payload)
{
    if (!payload.is_object())
        return std::nullopt;
    // Floats are cut to whole seconds; non-finite or out-of-range numbers count as absent.
    const std::optional<qint64> seconds = readUncheckedInt(payload, "elapsed_seconds");
    if (!seconds)
        return std::nullopt;
    return formatElapsed(std::chrono::seconds(*seconds));
}

QString formatElapsed(std::chrono::seconds duration)
{
    // Clamped first, because a negative count would give a negative remainder below. 125 seconds
    // become 2:05 and 3725 become 62:05.
    const qint64 seconds = std::max<qint64>(duration.count(), 0);
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Matches the whole method name exactly; an unknown one gives none, which lets the caller try
// other hints.
std::optional<QString> appServerMethodActivityLabel(std::string_view method)
{
    static const std::array<std::pair<std::string_view, const char16_t *>, 9> labels{{
        {"remoteControl/status/changed", u"正在连接 Codex"},
        {"thread/started", u"正在创建会话上下文"},
        {"thread/status/changed", u"正在推进任务"},
        {"thread/tokenUsage/updated", u"正在更新用量"},
        {"thread/goal/cleared", u"正在整理任务状态"},
        {"turn/started", u"正在思考"},
        {"item/started", u"正在处理步骤"},
        {"item/completed", u"正在整理结果"},
        {"account/rateLimits/updated", u"正在同步账户限额"},
    }};
    for (const auto &[name, label] : labels) {
        if (name == method)
            return QString::fromUtf16(label);
    }
    return std::nullopt;
}

QString latestSessionActivityLabel(const SessionEventList &events)
{
    // Walks from newest to oldest and returns at the first event that has a label. A status event
    // with neither a known method nor the started code is passed over, so an older event decides;
    // an empty list reaches the default at the end.
    for (auto it = events.end(); it != events.begin();) {
        const SessionEventItem &event = *--it;
        if (event.kind == SessionEventKinds::assistantMessage)
            return QStringLiteral("正在生成回复");
        if (event.kind == SessionEventKinds::toolCall)
            return QStringLiteral("正在执行工具");
        if (event.kind == SessionEventKinds::toolOutput)
            return QStringLiteral("正在读取工具输出");
        if (event.kind == SessionEventKinds::userMessage)
            return QStringLiteral("等待 Codex 接收输入");
        if (event.kind == SessionEventKinds::status) {
            const Json &payload = event.payloadValue();
            if (const std::string *method = findString(payload, "method")) {
                if (auto label = appServerMethodActivityLabel(*method))
                    return *std::move(label);
            }
            // This code is hidden by shouldDisplaySessionEvent, so the label can appear only when
            // the list passed in still holds hidden events.
            const std::string *code = findString(payload, "code");
            if (code && *code == "execution_started")
                return QStringLiteral("已发送，等待 Codex 处理");
        }
    }
    return QStringLiteral("Codex 正在处理");
}

QString sessionActivityText(const SessionEventList &events, const QDateTime &runningSince, const QDateTime &now)
{
    const QString label = latestSessionActivityLabel(events);
    if (!runningSince.isValid())
        return label;
    // Milliseconds are truncated, so 59999 ms shows 0:59. A `now` earlier than the start gives a
    // negative value, which formatElapsed shows as 0:00.
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::milliseconds(runningSince.msecsTo(now)));
    return label + QStringLiteral(" · ") + formatElapsed(elapsed);
}

// The three active statuses take precedence over canStartExecution, which decides only when none
// of them matches.
QString sessionExecutionLabel(const SessionSummary &summary)
{
    if (summary.currentExecutionStatus == u"starting")
        return QStringLiteral("启动中");
    if (summary.currentExecutionStatus == u"running")
        return QStringLiteral("运行中");
    if (summary.currentExecutionStatus == u"stopping")
        return QStringLiteral("停止中");
    return summary.canStartExecution ? QStringLiteral("可输入") : QStringLiteral("只读");
}

std::optional<QString> sessionHeaderExecutionLabel(const SessionSummary &summary)
{
    if (summary.canStartExecution && !summary.hasRunningExecution())
        return std::nullopt;
    return sessionExecutionLabel(summary);
}
