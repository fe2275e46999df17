// Pages that try to get at the operator rather than the machine: the clipboard, script addresses, and
// dialogs that would hold the program.
#include "web_view_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QWebEnginePage>

namespace {

using engine::WebViewDialogKind;
using testsupport::runFor;
using testsupport::runUntil;
using webviewtest::clickElement;
using webviewtest::evaluate;
using webviewtest::waitForScript;

using HostilePageTest = webviewtest::WebViewFixture;

// Tries five ways of writing the clipboard from a click handler, where the user's gesture gives a
// page its best chance, and checks after each that the operator's text is still there.
TEST_F(HostilePageTest, CannotWriteTheClipboard)
{
    struct Case {
        const char *name;
        const char *onClick; // runs in the page's click handler, with the user's gesture
    };
    const Case cases[] = {
        {"copy command on a selection",
         "var area = document.createElement('textarea'); area.value = 'page text'; document.body.appendChild(area);"
         " area.select(); document.execCommand('copy');"},
        {"copy command with the page's own data",
         "document.addEventListener('copy', function (e) { e.clipboardData.setData('text/plain', 'page text');"
         " e.preventDefault(); }); document.execCommand('copy');"},
        {"cut command",
         "var area = document.createElement('textarea'); area.value = 'page text'; document.body.appendChild(area);"
         " area.select(); document.execCommand('cut');"},
        {"copy command of a fresh frame",
         "var frame = document.createElement('iframe'); document.body.appendChild(frame);"
         " var d = frame.contentDocument; d.body.textContent = 'page text';"
         " var range = d.createRange(); range.selectNodeContents(d.body);"
         " frame.contentWindow.getSelection().addRange(range); d.execCommand('copy');"},
        {"clipboard interface",
         "navigator.clipboard.writeText('page text').catch(function () {});"},
    };
    int pageNumber = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Put back for each case, so that a write by one case can't make the following ones fail
        // as well.
        QGuiApplication::clipboard()->setText(QStringLiteral("operator text"));
        // A path of its own for each case, /copy-1 to /copy-5, so that no case meets the document
        // of the one before.
        const std::string path = "/copy-" + std::to_string(++pageNumber);
        servePage(path, std::string("<button id=\"go\" style=\"width: 200px; height: 80px\">go</button><script>"
                                    "document.getElementById('go').addEventListener('click', function () {")
                            + c.onClick + " window.__clicked = true; });</script>");
        openPage(path);
        // The click goes through the view and not through a script call, because the handler has
        // to run with a user's gesture.
        ASSERT_TRUE(clickElement(view(), QStringLiteral("#go")));
        // The flag is set after the case's code, so it also proves that this code ran to its end;
        // an exception on the way would leave it unset and fail the wait.
        ASSERT_TRUE(waitForScript(page(), QStringLiteral("window.__clicked === true")));
        // writeText() finishes after the handler has returned. The pause leaves time for a late
        // write to show before the clipboard is compared.
        runFor(std::chrono::milliseconds(200));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), u"operator text");
    }
}

// A script address passed to window.open() must neither run nor move the view. Each page starts
// with __ran set to false, and the address, if it ran, would turn it to true, through the opener
// in the case of a new window.
TEST_F(HostilePageTest, WindowOpenRunsNoScriptAddress)
{
    struct Case {
        const char *name;
        const char *onClick;
    };
    // The third address has a leading space and mixed case, which URL parsing strips and lowers,
    // so it is still a script address. The last case alters window.open and String.prototype.slice
    // first: the refusal mustn't rest on built-ins the page can replace, and window.open must
    // still be callable, or the handler throws before setting __clicked.
    const Case cases[] = {
        {"in a new window", "window.open('javascript:opener.__ran = true; void 0');"},
        {"in this window", "window.open('javascript:window.__ran = true; void 0', '_self');"},
        {"relative to a script base", "window.open(' JavaScript:window.__ran = true; void 0', '_self');"},
        {"after the page restored the built-ins",
         "try { delete window.open; window.open = null; } catch (e) {}"
         " String.prototype.slice = function () { return 'http://'; };"
         " window.open('javascript:window.__ran = true; void 0', '_self');"},
    };
    // With this policy a request for a new window is carried out in the view under test, where the
    // path and __ran would show it.
    controller->setPopupWindowPolicy(engine::WebViewPopupWindowPolicy::sameWindow);
    servePage("/next", "<p>next</p>");
    int pageNumber = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/script-address-" + std::to_string(++pageNumber);
        servePage(path, std::string("<button id=\"go\" style=\"width: 200px; height: 80px\">go</button><script>"
                                    "window.__ran = false; document.getElementById('go').addEventListener('click',"
                                    " function () { ")
                            + c.onClick + " window.__clicked = true; });</script>");
        openPage(path);
        ASSERT_TRUE(clickElement(view(), QStringLiteral("#go")));
        ASSERT_TRUE(waitForScript(page(), QStringLiteral("window.__clicked === true")));
        // A navigation begins only after the click handler is done, so a check made at once could
        // pass too early.
        runFor(std::chrono::milliseconds(300));
        // The path guards against a navigation that replaced the document, the flag below against
        // a script that ran inside it.
        EXPECT_EQ(page()->url().path().toStdString(), path);
        EXPECT_FALSE(evaluate(page(), QStringLiteral("window.__ran")).toBool());
    }
}

// The counterpart of the test above: refusing script addresses mustn't cost ordinary ones, so a
// relative web address opened by a click still has to load in the same view.
TEST_F(HostilePageTest, WindowOpenStillOpensWebAddresses)
{
    controller->setPopupWindowPolicy(engine::WebViewPopupWindowPolicy::sameWindow);
    servePage("/next", "<p>next</p>");
    servePage("/opener", "<button id=\"go\" style=\"width: 200px; height: 80px\""
                         " onclick=\"window.open('/next')\">go</button>");
    openPage("/opener");
    ASSERT_TRUE(clickElement(view(), QStringLiteral("#go")));
    EXPECT_TRUE(webviewtest::waitForLoadedPath(page(), QStringLiteral("/next")));
}

// Runs 53 dialogs in one script: an alert, a confirm, a prompt and 50 more confirms. The script
// can reach its last line only if none of them waits for an answer.
TEST_F(HostilePageTest, ScriptDialogsNeverHoldThePageAndStopAfterAFewInARow)
{
    std::vector<std::pair<WebViewDialogKind, QString>> shown;
    // Counted and not just flagged, because the signal is expected once for the whole run of
    // dialogs and not once for each one held back.
    int suppressed = 0;
    QObject::connect(controller.get(), &engine::WebViewController::pageDialogShown, &window,
                     [&](WebViewDialogKind kind, const QString &message) { shown.emplace_back(kind, message); });
    QObject::connect(controller.get(), &engine::WebViewController::pageDialogsSuppressed, &window,
                     [&] { ++suppressed; });
    // Every call returns at once; a page in a loop of dialogs runs through it.
    servePage("/dialogs", R"(<script>
      var answers = [];
      alert('第一个');
      answers.push(confirm('确认吗？'));
      answers.push(prompt('输入', '默认'));
      for (var i = 0; i < 50; ++i) answers.push(confirm('再来 ' + i));
      window.__answers = JSON.stringify(answers.slice(0, 3)) + ' ' + answers.length;
    </script>)");
    openPage("/dialogs");
    ASSERT_TRUE(waitForScript(page(), QStringLiteral("window.__answers !== undefined")));
    // confirm() gives false and prompt() gives null, as if the user had cancelled. The alert adds
    // no answer, so the list holds 1 + 1 + 50 = 52, and its third entry is the loop's first
    // confirm.
    EXPECT_EQ(evaluate(page(), QStringLiteral("window.__answers")).toString(), u"[false,null,false] 52");

    ASSERT_TRUE(runUntil([&] { return suppressed == 1; }));
    // The wait above ends at the first signal; this pause gives a second one time to arrive and be
    // counted.
    runFor(std::chrono::milliseconds(100));
    EXPECT_EQ(suppressed, 1);
    // Just the first three dialogs are announced, in call order and with their text. The loop's
    // confirms, from the fourth dialog on, must not appear.
    EXPECT_EQ(shown, (std::vector<std::pair<WebViewDialogKind, QString>>{{WebViewDialogKind::alert, QStringLiteral("第一个")},
                                                                          {WebViewDialogKind::confirm, QStringLiteral("确认吗？")},
                                                                          {WebViewDialogKind::prompt, QStringLiteral("输入")}}));
}

// The page asks to be kept in both ways a beforeunload handler can, and the same click that counts
// as the user's touch starts the navigation. The test answers no question, so arriving at /next
// shows that the view leaves by itself.
TEST_F(HostilePageTest, APageCannotHoldTheViewOnItWithALeavingQuestion)
{
    servePage("/next", "<p>next</p>");
    servePage("/holding", R"(<button id="go" style="width: 200px; height: 80px">go</button><script>
      window.addEventListener('beforeunload', function (e) { e.preventDefault(); e.returnValue = 'stay'; });
      document.getElementById('go').addEventListener('click', function () { location.href = '/next'; });
    </script>)");
    openPage("/holding");
    // A click first: the question is asked only of pages the user has touched.
    ASSERT_TRUE(clickElement(view(), QStringLiteral("#go")));
    EXPECT_TRUE(webviewtest::waitForLoadedPath(page(), QStringLiteral("/next")));
}

} // namespace
