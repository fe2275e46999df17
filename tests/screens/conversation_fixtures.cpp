/*
 * Builds the session summaries, events, event lists and images that the conversation tests
 * display. Events are made by event(), and the lists are filled one event at a time through
 * appendCompactedSessionEvent, so a finished list can hold fewer entries than the events fed to
 * it. The long lists repeat appendTurn until they are big enough, while the gallery lists follow
 * fixed scripts; both number their raw events from 1. Texts depend only on the arguments, with no
 * clock or random source, so equal calls give equal content.
 */
#include "conversation_fixtures.h"

#include "session/event_compaction.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

namespace conversationfixtures {

// The session status is "active" whatever the arguments; only the execution status and the
// permission to start vary. The two are not checked against each other, so callers must pass a
// pair that fits, as runningSummary and idleSummary do.
SessionSummary summary(const QString &sessionId, const QString &executionStatus, bool canStartExecution)
{
    SessionSummary session;
    session.sessionId = sessionId;
    session.projectPath = QStringLiteral("/home/dev/maltrove-web");
    session.title = QStringLiteral("修复登录页面在窄屏下按钮重叠的问题");
    session.status = QStringLiteral("active");
    session.currentExecutionStatus = executionStatus;
    session.canStartExecution = canStartExecution;
    session.model = QStringLiteral("gpt-5.5");
    return session;
}

SessionSummary runningSummary(const QString &sessionId)
{
    return summary(sessionId, QStringLiteral("running"), false);
}

// Idle means here that the last execution completed and a new one may start, not that the session
// never ran.
SessionSummary idleSummary(const QString &sessionId)
{
    return summary(sessionId, QStringLiteral("completed"), true);
}

// The other event builders in these fixtures end up here. The payload is moved into a shared
// constant object, so it can't be altered through the event once built. The braces fill the item
// by position and must keep the order of its fields.
SessionEventItem event(qint64 seq, const QString &kind, Json payload, const QString &sessionId,
                       std::optional<QString> executionId)
{
    return SessionEventItem{sessionId, seq, std::move(executionId), kind,
                            std::make_shared<const Json>(std::move(payload))};
}

SessionEventItem userMessage(qint64 seq, const std::string &text, const QString &sessionId)
{
    return event(seq, QStringLiteral("user_message"), Json{{"text", text}}, sessionId);
}

// Deltas with the same item id belong to one answer. The default id therefore makes successive
// calls pieces of a single message; a separate answer needs an id of its own.
SessionEventItem assistantDelta(qint64 seq, const std::string &text, const std::string &itemId,
                                const QString &sessionId)
{
    return event(seq, QStringLiteral("assistant_message"),
                 Json{{"method", "item/agentMessage/delta"}, {"item_id", itemId}, {"text", text}}, sessionId);
}

// Writes the phase "delta", so a second call with the same item id continues the output: "re"
// followed by "login\n" reads as "relogin\n".
SessionEventItem toolOutput(qint64 seq, const std::string &text, const std::string &itemId)
{
    return event(seq, QStringLiteral("tool_output"), Json{{"item_id", itemId}, {"phase", "delta"}, {"text", text}});
}

SessionEventItem executionEnd(qint64 seq, const std::string &status, int elapsedSeconds)
{
    return event(seq, QStringLiteral("execution_terminal"),
                 Json{{"status", status}, {"elapsed_seconds", elapsedSeconds}});
}

SessionEventListPtr appended(const SessionEventListPtr &events, const SessionEventItem &next)
{
    // Compaction may change the last entry instead of adding one, so it works on a copy of the
    // list. Whoever still holds the earlier list keeps its entries as they were, and old and new
    // can be compared.
    auto list = std::make_shared<SessionEventList>(*events);
    appendCompactedSessionEvent(*list, next);
    return list;
}

// The sequence numbers come from the callers and are neither assigned nor checked here, so the
// events have to be given in rising order.
SessionEventListPtr listOf(std::initializer_list<SessionEventItem> events)
{
    auto list = std::make_shared<SessionEventList>();
    for (const SessionEventItem &next : events)
        appendCompactedSessionEvent(*list, next);
    return list;
}

namespace {

// The four tables of prompts, answers, commands and outputs are read with the same index, so entry
// n of each belongs to the same turn. Adding an entry to one means adding it to all four and
// changing the modulus in appendTurn.
const char *const prompts[] = {
    "请修复登录页面在窄屏下按钮重叠的问题，并补上测试。",
    "Run the unit tests again and tell me which ones still fail.",
    "把 README 里的安装步骤更新一下，加上 Debian 的依赖列表。",
    "为什么 CI 上的构建比本地慢这么多？",
};

const char *const answers[] = {
    "我先看一下样式表。问题出在 `.login-actions` 用了固定宽度 320px，\n窄屏下两个按钮放不下就叠在一起了。\n"
    "改成 flex 布局并允许换行：\n\n    .login-actions { display: flex; flex-wrap: wrap; gap: 8px; }\n\n然后补一个 "
    "375px 宽的截图测试。",
    "All 214 tests pass except `session_list_test.cpp:88`, which expects the list sorted by creation time.\n"
    "The sort now uses the last activity, so the expectation is outdated; I updated it.",
    "README 已更新：新增「依赖」一节，列出 build-essential、cmake、ninja-build、qt6-base-dev 等包，\n"
    "并说明 scripts/setup 会自动安装它们。",
    "CI 每次都从零构建，没有用 ccache；本地有缓存。\nI added a cache step keyed by the compiler version, which should "
    "cut the build to about 4 minutes.",
};

const char *const commands[] = {"rg -n \"login-actions\" src/styles", "ctest --output-on-failure -j2",
                                "sed -n 1,40p README.md", "cat .ci/run"};

const char *const outputs[] = {
    "src/styles/login.css:42:.login-actions {\nsrc/styles/login.css:43:  width: 320px;\n",
    "Test project /home/dev/build\n    Start 1: session_list_test\n1/214 Test #1: session_list_test ....   Passed    "
    "0.12 sec\n"
    "100% tests passed, 0 tests failed out of 214\n",
    "# Maltrove\n\n## 安装\n\n运行 scripts/setup。\n",
    "#!/usr/bin/env bash\nexec scripts/test\n",
};

// A Markdown answer of the kind agents write: a heading, a list, inline code and a fenced code block in
// one of four languages; every tenth one (about one entry in fifty) adds a table.
std::string markdownAnswer(int turn)
{
    static const char *const fences[] = {
        "```python\ndef total(items):\n    return sum(i.price for i in items)  # 合计\n```",
        "```bash\nrg -n \"login\" src/ | head -20\n```",
        "```json\n{\"name\": \"app\", \"version\": \"1.2.0\", \"private\": true}\n```",
        "```cpp\nint main() {\n    std::puts(\"你好\");\n}\n```"};
    // The fence repeats every 4 turns and the table every 10, starting with turn 0. Turn 20 gets
    // the Python fence and a table, turn 30 the JSON fence and a table. Multiples of 10 leave 0 or
    // 2 when divided by 4, so a table never appears with the Bash or C++ fence.
    std::string answer = "### 第 " + std::to_string(turn) + " 步\n\n我检查了 `src/login.ts`，**问题**在于宽度写死了：\n\n"
                         "- 按钮行改为 flex\n- 允许换行\n  - 间距 8px\n\n"
        + std::string(fences[turn % 4]) + "\n\n改好了，测试通过。";
    if (turn % 10 == 0)
        answer += "\n\n| 文件 | 改动 |\n|---|---|\n| login.ts | +12 -3 |\n| login.css | +4 -1 |";
    return answer;
}

// Appends the raw events of one turn of the agent.
void appendTurn(SessionEventList &list, qint64 &seq, int turn, const QString &sessionId, bool markdown = false)
{
    // The number is raised before use, so a counter starting at 0 gives the first event 1. It
    // belongs to the caller and runs on from turn to turn. It counts raw events, including those
    // that compaction merges.
    const auto add = [&](const QString &kind, Json payload) {
        appendCompactedSessionEvent(list, event(++seq, kind, std::move(payload), sessionId));
    };
    // A negative turn would give a negative index here, so turns have to start at 0 or above.
    const int pick = turn % 4;
    // Keeps the ids of different turns apart: turn 7 uses "t7-answer" and "t7-call". The call and
    // its outputs share one id, which ties the output to its command.
    const std::string item = "t" + std::to_string(turn);
    add(QStringLiteral("user_message"), Json{{"text", prompts[pick]}});
    add(QStringLiteral("status"), Json{{"code", "execution_started"}});
    add(QStringLiteral("status"), Json{{"code", "codex_app_server_notification"}, {"method", "turn/started"}});
    // The answer streams in pieces that the runtime store merges into one entry.
    const std::string answer = markdown ? markdownAnswer(turn) : answers[pick];
    for (std::size_t at = 0; at < answer.size();) {
        // Cuts after 48 bytes, then moves the end past UTF-8 continuation bytes, those of the form
        // 10xxxxxx, so that no piece holds part of a character. If a three-byte character fills
        // bytes 46 to 48, the cut at 48 falls inside it and moves to 49. The loop ends because
        // every piece takes at least one byte.
        std::size_t end = std::min(answer.size(), at + 48);
        while (end < answer.size() && (static_cast<unsigned char>(answer[end]) & 0xC0) == 0x80)
            ++end;
        add(QStringLiteral("assistant_message"),
            Json{{"method", "item/agentMessage/delta"},
                 {"item_id", item + "-answer"},
                 {"text", answer.substr(at, end - at)}});
        at = end;
    }
    add(QStringLiteral("tool_call"), Json{{"item_id", item + "-call"}, {"tool", "shell"}, {"text", commands[pick]}});
    add(QStringLiteral("tool_output"), Json{{"item_id", item + "-call"}, {"phase", "delta"}, {"text", outputs[pick]}});
    add(QStringLiteral("tool_output"), Json{{"item_id", item + "-call"}, {"phase", "completed"}, {"text", ""}});
    add(QStringLiteral("status"),
        Json{{"code", "codex_app_server_notification"},
             {"method", "thread/tokenUsage/updated"},
             {"input_tokens", 1200 + turn},
             {"output_tokens", 180}});
    // The elapsed time runs from 20 to 109 seconds and then repeats, so the texts include times
    // both below and above a minute.
    add(QStringLiteral("execution_terminal"), Json{{"status", "completed"}, {"elapsed_seconds", 20 + turn % 90}});
}

} // namespace

SessionEventListPtr realisticEvents(std::size_t entries, const QString &sessionId, int firstTurn)
{
    auto list = std::make_shared<SessionEventList>();
    qint64 seq = 0;
    // The size is tested only between turns, so the list ends with a complete turn and can be
    // longer than asked for. With 0 entries no turn is added and the list stays empty. The turn
    // number and not the sequence number picks the texts, so a different firstTurn shifts the
    // content while numbering still begins at 1.
    for (int turn = firstTurn; list->size() < entries; ++turn)
        appendTurn(*list, seq, turn, sessionId);
    return list;
}

SessionEventListPtr markdownHeavyEvents(std::size_t entries, const QString &sessionId, int firstTurn)
{
    auto list = std::make_shared<SessionEventList>();
    qint64 seq = 0;
    // Same stopping rule as realisticEvents: the last turn is finished even if that exceeds the
    // requested size.
    for (int turn = firstTurn; list->size() < entries; ++turn)
        appendTurn(*list, seq, turn, sessionId, true);
    return list;
}

// Returns the event without adding it; the caller passes it to appended() to get the next list.
// Sequence number and session come from the last entry, so the event fits any session, but the
// execution id is the default of event().
SessionEventItem nextLiveEvent(const SessionEventList &events, bool merge)
{
    // The list must not be empty, since back() has nothing to refer to then.
    const SessionEventItem &last = events.back();
    const qint64 seq = last.seq + 1;
    if (merge) {
        // Reusing the id of the last answer is what lets the text join it. After any other kind of
        // entry a fresh id such as "live-42" starts a new answer, which later calls can then
        // extend.
        const std::string item = last.kind == u"assistant_message"
            ? last.payloadValue().value("item_id", std::string("live"))
            : "live-" + std::to_string(seq);
        return event(seq, QStringLiteral("assistant_message"),
                     Json{{"method", "item/agentMessage/delta"},
                          {"item_id", item},
                          {"text", "继续输出一些文字 and more words. "}},
                     last.sessionId);
    }
    // The sequence number makes the call id unique, so repeated calls give separate tool calls
    // instead of growing one.
    return event(seq, QStringLiteral("tool_call"),
                 Json{{"item_id", "call-" + std::to_string(seq)}, {"tool", "shell"}, {"text", "git status --short"}},
                 last.sessionId);
}

SessionEventListPtr galleryEvents()
{
    auto list = std::make_shared<SessionEventList>();
    qint64 seq = 0;
    const auto add = [&](const QString &kind, Json payload) {
        appendCompactedSessionEvent(*list, event(++seq, kind, std::move(payload)));
    };
    add(QStringLiteral("user_message"),
        Json{{"text",
              "登录页在 iPhone SE 宽度下两个按钮叠在一起了，请修复，并说明原因。Please keep the markup unchanged."}});
    add(QStringLiteral("status"), Json{{"code", "execution_started"}});
    add(QStringLiteral("assistant_message"),
        Json{{"method", "item/agentMessage/delta"},
             {"item_id", "answer-1"},
             {"text",
              "原因找到了：`.login-actions` 写死了 `width: 320px`，而 375px 宽的屏幕减去两侧 32px 的内边距后只剩 "
              "311px，两个按钮只好叠在一起。\n\nThe fix keeps the markup and lets the row wrap:\n\n"
              "```css\n.login-actions {\n  display: flex;\n  flex-wrap: wrap;\n  gap: 8px;\n}\n"
              ".login-actions > button {\n  flex: 1 1 140px;\n}\n```\n\n"
              "我还加了一个 375px 宽的截图测试，防止以后再出现同样的问题。"}});
    add(QStringLiteral("tool_call"),
        Json{{"item_id", "call-1"}, {"tool", "shell"}, {"text", "npx playwright test login.test.ts --project=mobile"}});
    add(QStringLiteral("tool_output"),
        Json{{"item_id", "call-1"},
             {"phase", "delta"},
             {"text", "Running 3 tests using 1 worker\n  ✓ login page fits 375px (1.2s)\n"}});
    // Carries the same item id as the output before it, so the two pieces form one tool output of
    // three lines.
    add(QStringLiteral("tool_output"),
        Json{{"item_id", "call-1"}, {"phase", "delta"}, {"text", "  3 passed (4.1s)\n"}});
    std::string longLine = "webpack compiled: ";
    // Grows one line without a break until it reaches at least 2300 characters. The start has 18,
    // chunks 0 to 9 add 30 each and later ones 31, so the loop stops after 74 chunks at 2302
    // characters.
    for (int i = 0; longLine.size() < 2300; ++i)
        longLine += "chunk-" + std::to_string(i) + ".js 12.4 KiB [emitted] ";
    add(QStringLiteral("tool_call"), Json{{"item_id", "call-2"}, {"tool", "shell"}, {"text", "npm run build"}});
    add(QStringLiteral("tool_output"), Json{{"item_id", "call-2"}, {"phase", "delta"}, {"text", longLine + "\n"}});
    add(QStringLiteral("status"),
        Json{{"code", "rate_limited"}, {"message", "模型请求被限流，12 秒后自动重试（第 1 次）"}});
    add(QStringLiteral("assistant_message"),
        Json{{"method", "item/agentMessage/delta"},
             {"item_id", "answer-2"},
             {"text",
              "Build and tests pass. 总结：\n1. 按钮行改为可换行的 flex 布局；\n2. 新增窄屏截图测试；\n"
              "3. 没有改动任何 HTML 结构。"}});
    add(QStringLiteral("execution_terminal"), Json{{"status", "completed"}, {"elapsed_seconds", 65}});
    // Comes after the execution end, so in this list, unlike in the generated turns, the end is
    // not the last event sent.
    add(QStringLiteral("status"), Json{{"code", "codex_app_server_notification"}, {"method", "thread/status/changed"}});
    return list;
}

std::string richAnswerMarkdown()
{
    // Adjacent literals join without a separator, so each Markdown line needs its own "\n"; the
    // sentence beginning with "详见" has none before it and continues the paragraph. The nested
    // items are indented by three spaces, the width of "1. ", because with less they would leave
    // the numbered item and start a list of their own.
    return "## 登录页修复\n"
           "\n"
           "原因是 `.login-actions` 写死了 **320px** 的宽度，*窄屏*下按钮叠在一起；~~改 HTML~~ 不需要。"
           "详见 [布局说明](https://example.com/layout) 或 https://example.com/issues/42 。\n"
           "\n"
           "> 注意：CSS 改动会影响所有使用 `.login-actions` 的页面。\n"
           "\n"
           "### 改动\n"
           "\n"
           "1. 按钮行改为 flex 布局\n"
           "   - 允许换行\n"
           "   - 间距 8px\n"
           "2. 新增窄屏截图测试\n"
           "\n"
           "- [x] 修复布局\n"
           "- [ ] 更新文档\n"
           "\n"
           "| 屏幕宽度 | 修复前 | 修复后 |\n"
           "|---|:---:|---:|\n"
           "| 320px | 叠在一起 | 两行 |\n"
           "| 375px | 叠在一起 | 一行 |\n"
           "| 1280px | 正常 | 正常 |\n"
           "\n"
           "```python\n"
           "def fits(width: int, gap: int = 8) -> bool:\n"
           "    # 两个按钮加间距不超过容器宽度\n"
           "    return 2 * 140 + gap <= width - 32  # a comment long enough to scroll sideways in a narrow tile\n"
           "```\n"
           "\n"
           "```json\n"
           "{\"viewport\": {\"width\": 375, \"height\": 667}, \"retries\": 2}\n"
           "```\n"
           "\n"
           "---\n"
           "\n"
           "```bash\n"
           "npx playwright test login.test.ts --project=mobile\n"
           "```\n";
}

SessionEventListPtr richGalleryEvents()
{
    auto list = std::make_shared<SessionEventList>();
    qint64 seq = 0;
    const auto add = [&](const QString &kind, Json payload) {
        appendCompactedSessionEvent(*list, event(++seq, kind, std::move(payload)));
    };
    add(QStringLiteral("user_message"), Json{{"text", "登录页在窄屏下两个按钮叠在一起了，请修复并说明原因。"}});
    // The whole answer arrives as one delta, so the renderer gets complete Markdown at once and
    // never a half-open fence or table.
    add(QStringLiteral("assistant_message"),
        Json{{"method", "item/agentMessage/delta"}, {"item_id", "answer-1"}, {"text", richAnswerMarkdown()}});
    // The "steer" flag marks this message as sent while the execution is still going on: no
    // execution end precedes it, and the only one closes the list.
    add(QStringLiteral("user_message"), Json{{"text", "顺便把 1280px 的截图也加上。"}, {"steer", true}});
    add(QStringLiteral("tool_call"),
        Json{{"item_id", "call-1"}, {"tool", "shell"}, {"command", "npx playwright test"}, {"text", "npx playwright test"}});
    add(QStringLiteral("tool_output"),
        Json{{"item_id", "call-1"},
             {"phase", "delta"},
             {"text", "Running 4 tests using 1 worker\n  ✓ login page fits 320px (1.1s)\n  4 passed (5.3s)\n"}});
    add(QStringLiteral("assistant_message"),
        Json{{"method", "item/agentMessage/delta"},
             {"item_id", "answer-2"},
             {"text", "已加上 1280px 的截图，四个测试都通过：\n\n| 测试 | 结果 |\n|---|---|\n| 320px | ✓ |\n| 1280px | ✓ |"}});
    add(QStringLiteral("execution_terminal"), Json{{"status", "completed"}, {"elapsed_seconds", 95}});
    return list;
}

QByteArray pngImage(int width, int height, QRgb color)
{
    // A new QImage has undefined pixels. The gradient fill covers the whole area and, as fromRgb
    // ignores the alpha of the given colour, is fully opaque, so none of them show through. Width
    // and height must be above zero, or there is no image to paint on.
    QImage image(width, height, QImage::Format_ARGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor::fromRgb(color));
    gradient.setColorAt(1, QColor::fromRgb(color).darker(180));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::white);
    // The radii are a fifth of each side, so the ellipse shows any distortion in scaling: a 400 by
    // 300 image gets 80 and 60 around its centre.
    painter.drawEllipse(QPoint(width / 2, height / 2), width / 5, height / 5);
    // Painting has to be finished before the image is saved below.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

PendingChatImageListPtr galleryImages()
{
    // One image is wider than tall and one much taller than wide, to try both directions of
    // fitting. The third claims to be a PNG but holds plain text, so decoding it fails although
    // its declared type looks right.
    return std::make_shared<const PendingChatImageList>(PendingChatImageList{
        {QStringLiteral("clipboard-0"), pngImage(400, 300, 0xFF3B82F6), QStringLiteral("image/png")},
        {QStringLiteral("clipboard-1"), pngImage(200, 500, 0xFFF59E0B), QStringLiteral("image/png")},
        {QStringLiteral("clipboard-2"), QByteArray("not an image"), QStringLiteral("image/png")},
    });
}

} // namespace conversationfixtures
