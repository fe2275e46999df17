// The web view itself: document-creation scripts, loading, loading states, page messages and popups.
#include "web_view_fixture.h"

#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
using engine::WebViewError;
using engine::WebViewLoadingState;
using engine::WebViewPopupWindowPolicy;
using testsupport::runUntil;
using webviewtest::evaluate;
using webviewtest::waitForLoadedPath;

using WebViewControllerTest = webviewtest::WebViewFixture;

// Each script appends its letter to a page-global list; pages read the list from their first script.
const QString appendA = QStringLiteral("window.__order = (window.__order || []).concat('a');");
const QString appendB = QStringLiteral("window.__order = (window.__order || []).concat('b');");
// A missing list is read as an empty one, so after this script __seenAtStart is a string, possibly
// "". It is undefined only in a document whose script hasn't run yet, which the wait on the frame
// relies on.
const std::string readOrderAtStart = "<script>window.__seenAtStart = (window.__order || []).join();</script>";

// The page copies the list in its first script, so "a,b" there proves two things: both added
// scripts ran earlier than the page's own, and in the order they were added.
TEST_F(WebViewControllerTest, DocumentScriptsRunInOrderBeforeThePagesScriptsInEveryDocumentAndFrame)
{
    servePage("/first",
              "<html><head>" + readOrderAtStart + "</head><body><iframe src=\"/framed\"></iframe></body></html>");
    servePage("/framed", "<html><head>" + readOrderAtStart + "</head><body>framed</body></html>");
    servePage("/second", "<html><head>" + readOrderAtStart + "</head><body>second</body></html>");
    controller->addScriptToExecuteOnDocumentCreated(appendA);
    controller->addScriptToExecuteOnDocumentCreated(appendB);

    openPage("/first");
    EXPECT_EQ(evaluate(page(), QStringLiteral("window.__seenAtStart")).toString(), u"a,b");
    // The frame has its own load, so its value is awaited before it is compared. The page can look
    // into the frame because both come from the same server.
    ASSERT_TRUE(webviewtest::waitForScript(
        page(), QStringLiteral("document.querySelector('iframe').contentWindow.__seenAtStart !== undefined")));
    EXPECT_EQ(
        evaluate(page(), QStringLiteral("document.querySelector('iframe').contentWindow.__seenAtStart")).toString(),
        u"a,b");

    // A new document gets them afresh, not added to the old list.
    openPage("/second");
    // Had the list been carried over from /first, it would read "a,b,a,b" here.
    EXPECT_EQ(evaluate(page(), QStringLiteral("window.__seenAtStart")).toString(), u"a,b");
}

// Compares the whole sequence of states, so a repeated, additional or missing report fails the
// test and not just a wrong final state.
TEST_F(WebViewControllerTest, ReportsLoadingUntilTheNavigationCompleted)
{
    servePage("/page", "<p>page</p>");
    // Before the first load the state is none, and the fixture's list is expected not to contain
    // it.
    EXPECT_EQ(controller->loadingState(), WebViewLoadingState::none);

    openPage("/page");
    ASSERT_TRUE(runUntil([&] { return controller->loadingState() == WebViewLoadingState::navigationCompleted; }));
    EXPECT_EQ(
        loadingStates,
        (std::vector<WebViewLoadingState>{WebViewLoadingState::loading, WebViewLoadingState::navigationCompleted}));
}

// Posts six values in one script and expects them in the same order, each with its type kept. The
// page calls postMessage detached from its object, so it has to work without `this`.
TEST_F(WebViewControllerTest, PageMessagesArriveInOrderAsDecodedJsonValues)
{
    servePage("/page", R"(<script>
      var post = window.chrome.webview.postMessage;
      post({a: 1, b: 'x', c: [1.5, null, true], d: {e: -2}});
      post('{"action":"rechargeComplete"}');
      post(42);
      post(9007199254740993);
      post(null);
      post(undefined);
    </script>)");
    openPage("/page");

    // The posted string stays a string, although it holds JSON: only the message itself is
    // decoded. 9007199254740993 is 2^53 + 1, which JavaScript already rounds to 9007199254740992.
    // An undefined value arrives as null.
    const std::vector<EncodableValue> expected = {
        EncodableMap{{"a", 1}, {"b", "x"}, {"c", EncodableList{1.5, nullptr, true}}, {"d", EncodableMap{{"e", -2}}}},
        "{\"action\":\"rechargeComplete\"}",
        42,
        9007199254740992.0, // beyond the integers a double holds exactly: stays a double
        nullptr,
        nullptr,
    };
    // Waits for at least six messages; the comparison that follows then also fails on a surplus
    // one that has arrived by then.
    ASSERT_TRUE(runUntil([&] { return messages.size() >= expected.size(); }));
    EXPECT_EQ(messages, expected);
}

// Checks the boundary from the page's side: the one name it can use, the internals it must not
// see, and a framed document that gets no access at all.
TEST_F(WebViewControllerTest, ThePageReachesTheApplicationOnlyThroughPostMessageOfItsTopDocument)
{
    servePage("/page", "<iframe src=\"/framed\"></iframe>");
    servePage("/framed", "<p>framed</p>");
    openPage("/page");
    ASSERT_TRUE(webviewtest::waitForScript(
        page(), QStringLiteral("document.querySelector('iframe').contentDocument.readyState === 'complete'")));

    // Lists every enumerable name on the object, so exposing anything further to pages shows up
    // here.
    EXPECT_EQ(evaluate(page(), QStringLiteral("Object.keys(window.chrome.webview).join()")).toString(), u"postMessage");
    // The channel and its transport live in a world the page cannot see.
    EXPECT_EQ(evaluate(page(), QStringLiteral("typeof qt + ' ' + typeof QWebChannel")).toString(),
              u"undefined undefined");
    // Framed documents talk to their top document, not to the application.
    EXPECT_EQ(
        evaluate(page(), QStringLiteral("typeof (document.querySelector('iframe').contentWindow.chrome || {}).webview"))
            .toString(),
        u"undefined");
}

TEST_F(WebViewControllerTest, LoadsAnHtmlTextAsTheDocumentAndRefusesOneTooLargeToLoad)
{
    controller->loadStringContent(QStringLiteral("<title>内联页面</title><p>inline</p>"));
    // The title serves as the sign that the text has become the document, and the last check uses
    // it again.
    ASSERT_TRUE(runUntil([&] { return page()->title() == u"内联页面"; }));

    // Three MiB of x plus the seven characters of the tags: 3 * 1024 * 1024 + 7 = 3145735
    // characters.
    const QString oversized = QStringLiteral("<p>%1</p>").arg(QString(3 * 1024 * 1024, QLatin1Char('x')));
    try {
        controller->loadStringContent(oversized);
        // Reached only if nothing was thrown: the refusal has to come from the call itself, not
        // from a load that fails later.
        FAIL() << "an HTML text over the address limit loaded";
    } catch (const WebViewError &error) {
        EXPECT_EQ(error.code, u"content_too_large");
    }
    // The refused text must leave the document loaded before it in place.
    EXPECT_EQ(page()->title(), u"内联页面");
}

// Every address here must be refused by an exception from loadUrl(). The list covers other
// schemes, a relative path, http without a host and plain text.
TEST_F(WebViewControllerTest, OpensOnlyAbsoluteWebAddresses)
{
    for (const char *refused : {"file:///etc/hostname", "ftp://127.0.0.1/file", "javascript:alert(1)",
                                "data:text/html,x", "about:blank", "relative/page", "http://", "not an address"}) {
        SCOPED_TRACE(refused);
        try {
            controller->loadUrl(QString::fromUtf8(refused));
            // Records the failure and carries on with the next address, where FAIL() would leave
            // the test.
            ADD_FAILURE() << "loaded";
        } catch (const WebViewError &error) {
            EXPECT_EQ(error.code, u"invalid_url");
        }
    }
    // The refusal comes before any navigation, so no loading state may have been reported.
    EXPECT_TRUE(loadingStates.empty());
}

// Uses one opener page under two policies: first the one the fixture starts with, where the new
// window is denied, then sameWindow. The order matters, as the first half expects that /opened has
// never been requested.
TEST_F(WebViewControllerTest, NewWindowRequestsFollowThePopupPolicy)
{
    servePage("/opener", "<script>window.open('/opened');</script><p>opener</p>");
    servePage("/opened", "<p>opened</p>");
    servePage("/after", "<p>after</p>");

    // Denied: nothing opens; a later load shows the opener was left as it was.
    openPage("/opener");
    openPage("/after");
    EXPECT_TRUE(server.requestsTo("/opened").empty());

    // In the same window: the view itself goes on to the requested page.
    controller->setPopupWindowPolicy(WebViewPopupWindowPolicy::sameWindow);
    // Loaded directly, because the page to wait for is /opened: the opener's script sends the view
    // on as soon as it runs.
    controller->loadUrl(address("/opener"));
    EXPECT_TRUE(waitForLoadedPath(page(), QStringLiteral("/opened")));
    // The request must reuse the existing view; a second one under the window would mean that a
    // popup was created.
    EXPECT_EQ(window.findChildren<QWebEngineView *>().size(), 1);
}

} // namespace
