// The embedded provider page: what it loads, which page messages reach the dialog, and its failures.
#include "top_up_fixture.h"

#include "engine/webview/web_view_controller.h"
#include "screens/progress_ring.h"
#include "screens/top_up/frame_bridge_script.h"
#include "screens/top_up/gitee_ai_frame_view.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

namespace {

using testsupport::runUntil;
using webviewtest::evaluate;
using webviewtest::waitForLoadedPath;

// Holds one view at a time and records, in order of arrival, each payload the view hands to its
// callback. The window is the view's Qt parent while the unique_ptr owns it; deleting a widget
// takes it out of its parent, so the window does not delete it again.
class FrameViewTest : public topuptest::TopUpFixture {
protected:
    // The layout installs itself on the window and belongs to it, so window.layout() is set before
    // showView() adds a view.
    FrameViewTest() { new QVBoxLayout(&window); }

    // A new view in the window, replacing any earlier one.
    void showView(const std::string &html, const std::string &url, const QString &startupScript = {})
    {
        payloads.clear();
        // The new view is built before the assignment deletes the old one, so both exist for a
        // moment.
        frameView =
            std::make_unique<GiteeAiFrameView>(QString::fromStdString(html), QString::fromStdString(url), startupScript,
                                               [this](const Json &payload) { payloads.push_back(payload); });
        window.layout()->addWidget(frameView.get());
    }
    void showReadyView(const std::string &html, const std::string &url, const QString &startupScript = {})
    {
        showView(html, url, startupScript);
        ASSERT_TRUE(runUntil([&] { return frameView->viewReady(); }));
    }
    QWebEnginePage *page() const { return webviewtest::page(*frameView->webView()); }
    // Pages in these tests post {key: 'end'} last. Messages keep their order, so once it is the
    // newest payload, everything posted before it has either been recorded or dropped, and no
    // fixed wait is needed to show that something was dropped.
    bool receivedEnd()
    {
        return runUntil([&] { return !payloads.empty() && payloads.back() == Json{{"key", "end"}}; });
    }

    std::unique_ptr<GiteeAiFrameView> frameView;
    std::vector<Json> payloads;
};

TEST_F(FrameViewTest, OpensTheAddressWhenThereIsOneAndTheHtmlOtherwise)
{
    // The address and the HTML text post different keys, so the payload tells which of the two was
    // loaded.
    servePage("/provider", topuptest::pagePosting({"{key: 'address'}"}));
    const std::string html = topuptest::pagePosting({"{key: 'html'}"});
    struct Case {
        const char *name;
        std::string url;
        const char *loaded;
    };
    // Spaces around the address are trimmed before the choice is made: the second case still opens
    // /provider, while an address of three spaces counts as none and falls back to the HTML.
    const Case cases[] = {
        {"address and HTML", address("/provider"), "address"},
        {"address in spaces", "  " + address("/provider") + "\n", "address"},
        {"address of only spaces", "   ", "html"},
        {"no address", "", "html"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        showView(html, c.url);
        ASSERT_TRUE(runUntil([&] { return !payloads.empty(); }));
        EXPECT_EQ(payloads, (std::vector<Json>{Json{{"key", c.loaded}}}));
    }
}

TEST_F(FrameViewTest, PassesOnCompletionAndKeyMessagesAndDropsTheRest)
{
    // Posted straight to the application first (synchronously), then the page's window messages in order.
    const std::string direct = R"(<script>
      var post = window.chrome.webview.postMessage;
      post({source: 'some-other-script', payload: {action: 'rechargeComplete'}});
      post({source: 'maltrove-giteeai-frame', payload: 'not a map'});
      post({source: 'maltrove-giteeai-frame', payload: [1, 2]});
      post('not json');
      post(JSON.stringify({source: 'maltrove-giteeai-frame', payload: {key: 'as text'}}));
    </script>)";
    servePage("/provider",
              direct
                  + topuptest::pagePosting({
                      "JSON.stringify({action: 'rechargeComplete'})",
                      "{key: 'k1', amount: 10}",
                      "{action: 'somethingElse'}",
                      "{key: ''}",
                      "'not json'",
                      "'[1, 2]'",
                      "42",
                      "null",
                      "{key: 'end'}",
                  }));
    showView("", address("/provider"));

    ASSERT_TRUE(receivedEnd());
    // Four of the fourteen messages arrive: one of the five direct posts, then three of the nine
    // window messages. An unknown action, an empty key, text that is not a JSON object, a number
    // and null are all dropped. The extra field amount is passed on untouched.
    EXPECT_EQ(payloads,
              (std::vector<Json>{Json{{"key", "as text"}}, Json{{"action", "rechargeComplete"}},
                                 Json{{"amount", 10}, {"key", "k1"}}, Json{{"key", "end"}}}));
}

TEST_F(FrameViewTest, AFramedPaymentPageReachesTheApplicationThroughItsParentOnce)
{
    servePage("/payment",
              topuptest::pagePosting({}) + "<script>parent.postMessage({action: 'rechargeComplete'}, '*');</script>");
    servePage("/provider", R"(<iframe src="/payment"></iframe>)");
    showView("", address("/provider"));

    ASSERT_TRUE(runUntil([&] { return !payloads.empty(); }));
    // The first payload has already arrived; this wait gives a second copy time to show up, for
    // example one sent from the frame as well as from its parent.
    testsupport::runFor(std::chrono::milliseconds(300));
    EXPECT_EQ(payloads, (std::vector<Json>{Json{{"action", "rechargeComplete"}}}));
}

TEST_F(FrameViewTest, InstallsTheBridgeOncePerDocumentEvenWhenItRunsTwice)
{
    servePage("/second", topuptest::pagePosting({"{key: 'second'}", "{key: 'end'}"}));
    servePage("/first", topuptest::pagePosting({"{key: 'first'}", "{key: 'end'}"}));
    // The view installs the bridge by itself, so passing the same script as the startup script
    // runs it twice in each document. A second installation would forward every message twice,
    // giving 'first' two times.
    showView("", address("/first"), QString::fromUtf8(frameBridgeScript));

    ASSERT_TRUE(receivedEnd());
    EXPECT_EQ(payloads, (std::vector<Json>{Json{{"key", "first"}}, Json{{"key", "end"}}}));

    // Without this, receivedEnd() would succeed at once on the 'end' left by the first page.
    payloads.clear();
    // Navigation creates a new document that has none of the earlier script state, so the bridge
    // has to be installed afresh for /second to be heard.
    evaluate(page(), QStringLiteral("location.href = '/second'"));
    ASSERT_TRUE(receivedEnd());
    EXPECT_EQ(payloads, (std::vector<Json>{Json{{"key", "second"}}, Json{{"key", "end"}}}));
}

TEST_F(FrameViewTest, APageOpeningANewWindowStaysInTheView)
{
    servePage("/opened", topuptest::pagePosting({"{key: 'opened'}"}));
    servePage("/opener", "<script>window.open('/opened', 'payment', 'width=400,height=300');</script>");
    showView("", address("/opener"));

    ASSERT_TRUE(runUntil([&] { return !payloads.empty(); }));
    EXPECT_EQ(payloads, (std::vector<Json>{Json{{"key", "opened"}}}));
    EXPECT_EQ(page()->url().path(), u"/opened");
    int views = 0;
    // Counts the web views of the whole application, adding 1 for each widget that is one. A popup
    // with a view of its own would make it 2, even outside this window.
    for (QWidget *widget : QApplication::allWidgets())
        views += qobject_cast<QWebEngineView *>(widget) != nullptr;
    EXPECT_EQ(views, 1);
}

TEST_F(FrameViewTest, ShowsLoadFailuresInPlaceOfTheView)
{
    // 3 * 1024 * 1024 characters plus 7 for the tags, 3145735 bytes in all.
    const std::string oversized = "<p>" + std::string(3 * 1024 * 1024, 'x') + "</p>";
    struct Case {
        const char *name;
        std::string html;
        std::string url;
        QString shown; // the start of the text
    };
    const Case cases[] = {
        {"an address of another scheme", "", "ftp://127.0.0.1/pay",
         QStringLiteral("GiteeAI embedded window load failed: WebViewError(invalid_url): "
                        "not an absolute http or https address: ftp://127.0.0.1/pay")},
        {"an HTML text too large to load", oversized, "",
         QStringLiteral("GiteeAI embedded window load failed: WebViewError(content_too_large): the HTML text takes ")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        showView(c.html, c.url);
        ASSERT_TRUE(runUntil([&] { return frameView->viewError().has_value(); }));
        // Compared by its start because the text for the oversized page goes on with the size.
        EXPECT_TRUE(frameView->viewError()->startsWith(c.shown)) << frameView->viewError()->toStdString();
        const QLabel *shown = frameView->findChild<QLabel *>();
        EXPECT_TRUE(shown->isVisibleTo(frameView.get()));
        EXPECT_EQ(shown->text(), *frameView->viewError());
    }
}

TEST_F(FrameViewTest, ShowsASpinnerUntilReadyAndABarWhileAPageLoads)
{
    // The answer is held back for 1.5 seconds, which leaves time to observe the view while it is
    // ready but the page is still loading.
    server.respond("GET", "/slow", {200, "text/html; charset=utf-8", "<p>slow</p>", std::chrono::milliseconds(1500)});
    showView("", address("/slow"));
    EXPECT_FALSE(frameView->viewReady());
    // isVisibleTo() asks whether the widget would show if the view did, so the check does not
    // depend on the window being on screen.
    EXPECT_TRUE(frameView->findChild<ProgressRing *>()->isVisibleTo(frameView.get()));

    // Ready means that the web view exists, not that its page has arrived: the spinner gives way
    // to the view at this point, and the loading bar takes over until navigation completes.
    ASSERT_TRUE(runUntil([&] {
        return frameView->viewReady() && frameView->webView()->loadingState() == engine::WebViewLoadingState::loading;
    }));
    EXPECT_FALSE(frameView->findChild<ProgressRing *>()->isVisibleTo(frameView.get()));
    EXPECT_TRUE(frameView->loadingBar()->isVisibleTo(frameView.get()));

    ASSERT_TRUE(runUntil(
        [&] { return frameView->webView()->loadingState() == engine::WebViewLoadingState::navigationCompleted; }));
    EXPECT_FALSE(frameView->loadingBar()->isVisibleTo(frameView.get()));
    EXPECT_TRUE(frameView->webView()->widget()->isVisibleTo(frameView.get()));
}

TEST_F(FrameViewTest, LoadsAgainWhenRebuiltWithAnotherAddressOrHtml)
{
    servePage("/first", "<p>first</p>");
    servePage("/second", "<p>second</p>");
    showReadyView("<p>html</p>", address("/first"), QStringLiteral("window.__startup = 1;"));
    ASSERT_TRUE(waitForLoadedPath(page(), QStringLiteral("/first")));

    // The same content (even with another startup script) loads nothing.
    frameView->setContent(QStringLiteral("<p>html</p>"), QString::fromStdString(address("/first")), QString());
    // The HTML text is unchanged here, so the new address alone must cause the load.
    frameView->setContent(QStringLiteral("<p>html</p>"), QString::fromStdString(address("/second")), QString());
    ASSERT_TRUE(waitForLoadedPath(page(), QStringLiteral("/second")));
    // Still the single request from the first showing, so the repeated content above fetched
    // nothing.
    EXPECT_EQ(server.requestsTo("/first").size(), 1u);

    // Another HTML text with the same address opens the address again.
    frameView->setContent(QStringLiteral("<p>other</p>"), QString::fromStdString(address("/second")), QString());
    // One request came from the change of address and the second from the change of HTML text,
    // although the address takes precedence over that text.
    ASSERT_TRUE(runUntil([&] { return server.requestsTo("/second").size() == 2; }));

    // With no address left the HTML text itself is loaded. It has no path to wait for, so its
    // title identifies it.
    frameView->setContent(QStringLiteral("<title>inline</title>"), QString(), QString());
    ASSERT_TRUE(runUntil([&] { return page()->title() == u"inline"; }));
}

// Uses no fixture, because the expected error depends on no web-view plugin being registered when
// the view starts.
TEST(FrameViewWithoutPluginTest, ShowsTheInitialisationFailureInPlaceOfTheView)
{
    QWidget window;
    new QVBoxLayout(&window);
    // Declared after the window so that it is destroyed first. In the other order the window would
    // delete this stack object as its child.
    GiteeAiFrameView view(QStringLiteral("<p>page</p>"), QString(), QString(), [](const Json &) {});
    window.layout()->addWidget(&view);
    window.show();

    ASSERT_TRUE(runUntil([&] { return view.viewError().has_value(); }));
    EXPECT_EQ(*view.viewError(), QStringLiteral("GiteeAI 内嵌窗口初始化失败：the web-view plugin is not registered"));
    EXPECT_FALSE(view.viewReady());
}

} // namespace
