// What the scripted agent writes: the Markdown run, and the long histories made at start.
#include "devserver_fixture.h"

#include <map>
#include <set>

namespace devserver::testing {
namespace {

// The text of each message and tool output item, its deltas joined, as a client merges them.
std::map<std::string, std::string> mergedItems(const std::vector<Json> &events)
{
    // The first delta of an item creates its entry and later ones are appended, so the events must
    // be passed in the order of their seq.
    std::map<std::string, std::string> items;
    for (const Json &event : events) {
        if (event["kind"] == "assistant_message" || event["kind"] == "tool_output") {
            items[event["payload"]["item_id"].get<std::string>()] += event["payload"]["text"].get<std::string>();
        }
    }
    return items;
}

TEST_F(DevserverTest, TheMarkdownAgentAnswersWithEveryCommonConstructAndALongToolOutput)
{
    Options options = defaultOptions();
    options.agentScript = AgentScript::markdown;
    startServer(options);
    const std::string id = sessionWithFinishedRun("检查测试");
    const auto events = backendEvents(id);
    // The agent builds its item ids from the execution id, so the id of the run's first event
    // leads to its answer and its test output.
    const std::string executionId = events.front()["execution_id"];
    const auto items = mergedItems(events);
    // at() throws for a missing item, which fails the test here and not in a row of misleading
    // text searches.
    const std::string &answer = items.at(executionId + "-answer");
    // Where a construct depends on its place in the line, the text includes what surrounds it:
    // "\n> " matches only at a line start, and the autolink needs a space on both sides, so an
    // address inside a Markdown link does not count.
    const std::vector<std::pair<std::string, std::string>> constructs{
        {"heading", "\n### "},
        {"emphasis", "*没有*"},
        {"strong", "**"},
        {"strikethrough", "~~"},
        {"nested list", "\n   - 集成测试\n     - "},
        {"task list", "- [x] "},
        {"block quote", "\n> "},
        {"inline code", "`pytest -q`"},
        {"link", "](https://example.com/docs"},
        {"autolink", " https://example.com/changelog "},
        {"table", "|:-----|-----:|"},
        {"python", "```python\n"},
        {"cpp", "```cpp\n"},
        {"bash", "```bash\n"},
        {"json", "```json\n"},
        {"indented code", "\n\n    [tool.pytest.ini_options]\n"},
        {"image", "![测试覆盖率图]("},
        {"rule", "\n---\n"},
    };
    for (const auto &[name, text] : constructs) {
        EXPECT_NE(answer.find(text), std::string::npos) << name;
    }
    EXPECT_NE(answer.find("检查测试"), std::string::npos) << "the prompt is answered";

    const std::string &output = items.at(executionId + "-tests");
    EXPECT_GE(std::count(output.begin(), output.end(), '\n'), 3000);
    const auto chunks = std::count_if(events.begin(), events.end(), [&](const Json &e) {
        return e["kind"] == "tool_output" && e["payload"]["item_id"] == executionId + "-tests";
    });
    // At 100 events a page, more than 500 chunks cannot fit into five pages.
    EXPECT_GT(chunks, 5 * 100) << "reading the whole output takes several pages of the event list";
    EXPECT_EQ(events.back()["kind"], "execution_terminal");
}

TEST_F(DevserverTest, SeededSessionsHoldExactlyTheAskedHistoryOfFinishedRuns)
{
    struct Case {
        std::size_t events;
        bool markdown;
    };
    // The small sizes test where a history is cut off: one event has room for a prompt alone, two
    // for a prompt and its end. The large one is the long Markdown history.
    for (const Case c : {Case{1, false}, Case{2, false}, Case{23, false}, Case{50000, true}}) {
        SCOPED_TRACE(std::to_string(c.events) + (c.markdown ? " markdown" : " plain"));
        Options options = defaultOptions();
        startServer(options); // for the project folder
        options.seedSessions = {SeedSession{c.events, c.markdown, makeProject("seeded")}};
        startServer(options);
        const auto ids = backend().sessionIds();
        ASSERT_EQ(ids.size(), 1u);
        const auto events = backendEvents(ids[0]);
        ASSERT_EQ(events.size(), c.events);
        std::map<std::string, std::size_t> kinds;
        std::string execution;
        for (std::size_t i = 0; i < events.size(); ++i) {
            // seq runs from 1 without gaps. A fatal assertion stops at the first wrong event,
            // where 50000 events could otherwise give as many messages.
            ASSERT_EQ(events[i]["seq"], static_cast<std::int64_t>(i + 1));
            ++kinds[events[i]["kind"]];
            // Each run opens with its prompt and ends with its execution end.
            if (events[i]["execution_id"] != execution) {
                ASSERT_EQ(events[i]["kind"], "user_message") << i;
                // The test for i == 0 comes first so that events[i - 1] is never read before the
                // start.
                ASSERT_TRUE(i == 0 || events[i - 1]["kind"] == "execution_terminal") << i;
                execution = events[i]["execution_id"];
            }
        }
        // A history of one event holds just the prompt and has no execution end, yet the summary
        // below must still call it completed.
        if (c.events > 1) {
            EXPECT_EQ(events.back()["kind"], "execution_terminal");
        }
        const Json summary = get("/api/v1/sessions/" + ids[0]).body["data"];
        EXPECT_EQ(summary["last_seq"], static_cast<std::int64_t>(c.events));
        EXPECT_EQ(summary["current_execution_status"], "completed");
        // Only the long history is large enough to ask for a mix of kinds and constructs.
        if (c.events == 50000) {
            for (const char *kind : {"user_message", "status", "assistant_message", "tool_call", "tool_output"}) {
                EXPECT_GT(kinds[kind], 1000u) << kind;
            }
            std::size_t tables = 0;
            std::size_t codeBlocks = 0;
            for (const auto &[item, text] : mergedItems(events)) {
                // Adds the comparison's result as 0 or 1, so this counts items that contain a
                // table, not tables.
                tables += text.find("|:--|") != std::string::npos;
                codeBlocks += text.find("```") != std::string::npos;
            }
            EXPECT_GT(tables, 100u);
            EXPECT_GT(codeBlocks, 1000u);
        }
        // The history is finished: a new run starts on it.
        startExecution(ids[0], "one more");
        // Lets the new run finish before the next case starts the server again.
        waitIdle(ids[0]);
    }
}

} // namespace
} // namespace devserver::testing
