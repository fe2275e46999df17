// Reading a tool's full output from the paged event list, against a scripted backend over real HTTP.
#include "controller_backends.h"
#include "run_task.h"

#include <gtest/gtest.h>

using namespace controllertest;
using testsupport::runTask;

namespace {

Json toolChunk(qint64 seq, const std::string &itemId, const std::string &text, const std::string &phase = "delta")
{
    Json event = eventJson("s1", seq, "tool_output");
    event["payload"] = Json{{"item_id", itemId}, {"phase", phase}, {"text", text}};
    return event;
}

class FullToolOutputTest : public testing::Test {
protected:
    void SetUp() override
    {
        backend.putSession(sessionJson("s1"));
        // A prompt, then 250 lines of one command's output in chunks, interleaved with another item's
        // output and hidden status events, then the final chunk repeating the last line, then an answer.
        std::vector<Json> events{eventJson("s1", 1, "user_message")};
        qint64 seq = 1;
        for (int line = 1; line <= 250; ++line) {
            events.push_back(toolChunk(++seq, "t1", "第 " + std::to_string(line) + " 行\n"));
            if (line % 10 == 0)
                events.push_back(toolChunk(++seq, "t2", "other\n"));
            if (line % 7 == 0)
                events.push_back(eventJson("s1", ++seq, "status"));
        }
        events.push_back(toolChunk(++seq, "t1", "第 250 行\n", "completed"));
        lastSeq = seq;
        events.push_back(eventJson("s1", ++seq, "assistant_message"));
        backend.putEvents("s1", events);
        backend.signIn(state);
        pagesBefore = backend.eventPageAfters("s1").size();
    }
    void TearDown() override { release(state); }

    ToolOutputRequest request() const { return {QStringLiteral("s1"), QStringLiteral("t1"), QStringLiteral("e1"), 1, lastSeq}; }

    ScriptedBackend backend;
    MaltroveAppState state;
    qint64 lastSeq = 0;
    std::size_t pagesBefore = 0;
};

TEST_F(FullToolOutputTest, JoinsTheItemsChunksAcrossPagesWithProgress)
{
    std::vector<double> progress;
    const ToolOutputResult result =
        runTask(state.loadFullToolOutput(request(), [&](double fraction) { progress.push_back(fraction); }, nullptr));
    ASSERT_TRUE(result.text.has_value()) << result.error.value_or(QString()).toStdString();
    QString expected;
    for (int line = 1; line <= 250; ++line)
        expected += QStringLiteral("第 %1 行\n").arg(line);
    EXPECT_EQ(*result.text, expected) << "the other item's output and the repeating final chunk are left out";

    // From the event before the entry, page by page, and no further than the entry's last event.
    const std::vector<qint64> afters = backend.eventPageAfters("s1");
    EXPECT_EQ(std::vector<qint64>(afters.begin() + static_cast<std::ptrdiff_t>(pagesBefore), afters.end()),
              (std::vector<qint64>{1, 101, 201, 301}));
    ASSERT_EQ(progress.size(), 4u);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
}

TEST_F(FullToolOutputTest, StopsAfterThePageBeingReadWhenCancelled)
{
    const auto cancelled = std::make_shared<bool>(false);
    const ToolOutputResult result =
        runTask(state.loadFullToolOutput(request(), [&](double) { *cancelled = true; }, cancelled));
    EXPECT_FALSE(result.text.has_value());
    EXPECT_FALSE(result.error.has_value());
    EXPECT_EQ(backend.eventPageAfters("s1").size(), pagesBefore + 1);
}

TEST_F(FullToolOutputTest, AFailedPageGivesItsMessage)
{
    backend.queueEventsPage("s1", {Json("not an event")}, 2);
    const ToolOutputResult result = runTask(state.loadFullToolOutput(request(), nullptr, nullptr));
    EXPECT_FALSE(result.text.has_value());
    EXPECT_EQ(result.error, QStringLiteral("Maltrove 返回的数据格式不正确"));
}

} // namespace

namespace {

class RecordingOpener : public UrlOpener {
public:
    QCoro::Task<bool> openUrl(QUrl url) override
    {
        opened.push_back(url);
        co_return true;
    }
    std::vector<QUrl> opened;
};

TEST(ConversationLinkTest, OpensWebAndMailAddressesOnly)
{
    const auto opener = std::make_shared<RecordingOpener>();
    MaltroveAppState state(ControllerServices{.urlOpener = opener});
    for (const char *address : {"https://example.com/docs", "mailto:ops@example.com"})
        runTask(state.openConversationLink(QUrl(QString::fromLatin1(address))));
    EXPECT_EQ(opener->opened.size(), 2u);
    EXPECT_FALSE(state.errorMessage().has_value());

    // A link in an agent's text does not get to start a file or another program's URL handler.
    runTask(state.openConversationLink(QUrl(QStringLiteral("file:///etc/passwd"))));
    EXPECT_EQ(opener->opened.size(), 2u);
    EXPECT_EQ(state.errorMessage(), QStringLiteral("无法打开链接：file:///etc/passwd"));
}

} // namespace
