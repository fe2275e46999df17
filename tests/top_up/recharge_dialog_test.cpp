// The two top-up dialogs over a scripted backend: what they show while fetching, on failures and for a
// page, and how they close.
#include "top_up_fixture.h"

#include "api/maltrove_api_client.h"
#include "core/detached_task.h"
#include "engine/webview/web_view_controller.h"
#include "screens/progress_ring.h"
#include "screens/top_up/gitee_ai_frame_view.h"
#include "screens/top_up/page_dialog_card.h"
#include "screens/top_up/recharge_dialogs.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWebEngineView>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QWebEnginePage>

#include <functional>
#include <memory>
#include <optional>

namespace {

using testsupport::runUntil;
using webviewtest::evaluate;

// What differs between the two dialogs, so that one test body can run over both. The flag at the
// end marks the one that applies the startup script sent by the backend.
struct DialogKind {
    const char *name;
    std::string path;
    std::function<QCoro::Task<bool>(QWidget *, std::shared_ptr<MaltroveApiClient>)> run;
    QString title;
    QString emptyText;
    QString loadFailureText;
    bool installsStartupScript;
};

// Tests pick entries by position, 0 for GiteeAI and 1 for NewAPI, so the order matters.
const DialogKind dialogKinds[] = {
    {"GiteeAI", "/api/v1/giteeai/recharge-frame", runGiteeAiRechargeDialog, QStringLiteral("GiteeAI 续期"),
     QStringLiteral("GiteeAI 续期页面为空"), QStringLiteral("GiteeAI 续期页面加载失败"), false},
    {"NewAPI", "/api/v1/newapi/recharge-frame", runNewApiRechargeDialog, QStringLiteral("NewAPI 充值"),
     QStringLiteral("NewAPI 充值页面为空"), QStringLiteral("NewAPI 充值页面加载失败"), true},
};

// Takes its parameters by value, which keeps the task and the shared optional in the coroutine's
// frame after the caller has returned. The optional stays empty until the dialog's task finishes,
// so has_value() means that the wait is over, whatever the answer was.
QCoro::Task<> keepResult(QCoro::Task<bool> task, std::shared_ptr<std::optional<bool>> result)
{
    *result = co_await task;
}

// A test first scripts the backend's answer, then calls open(), and calls waitForPage() before it
// touches page() or card(), since both go through a frame view that does not exist while the frame
// is being fetched.
class RechargeDialogTest : public topuptest::TopUpFixture {
protected:
    // Opens the dialog over the window; `result` holds its result once it has closed.
    void open(const DialogKind &kind, QWidget *parent = nullptr)
    {
        // An earlier dialog is deleted on the turn after it closed.
        ASSERT_TRUE(runUntil([&] { return !window.findChild<RechargeFrameDialog *>(); }));
        // A fresh optional for each opening, so an earlier dialog's coroutine cannot write into
        // the result of this one.
        result = std::make_shared<std::optional<bool>>();
        startDetached(keepResult(kind.run(parent ? parent : &window, client), result));
        // Looked up without running the event loop, so the dialog has to exist by the time its
        // task first suspends.
        dialog = (parent ? parent : &window)->findChild<RechargeFrameDialog *>();
        ASSERT_TRUE(dialog);
    }
    void answerFrame(const DialogKind &kind, const Json &frame) { server.respondOk("GET", kind.path, frame); }
    // Waits until the dialog shows the page and the page has loaded.
    void waitForPage()
    {
        // frameView() is null until the backend has answered with a page, hence the check before
        // viewReady().
        ASSERT_TRUE(runUntil([&] { return dialog->frameView() && dialog->frameView()->viewReady(); }));
        ASSERT_TRUE(runUntil([&] {
            return dialog->frameView()->webView()->loadingState() == engine::WebViewLoadingState::navigationCompleted;
        }));
    }
    QWebEnginePage *page() const { return webviewtest::page(*dialog->frameView()->webView()); }
    PageDialogCard *card() const { return dialog->frameView()->dialogCard(); }

    std::shared_ptr<MaltroveApiClient> client =
        std::make_shared<MaltroveApiClient>(server.baseUrl(), QStringLiteral("test-key"));
    // Becomes null when the dialog is deleted, which is how tests see that a closed dialog is
    // gone.
    QPointer<RechargeFrameDialog> dialog;
    std::shared_ptr<std::optional<bool>> result;
};

TEST_F(RechargeDialogTest, ShowsWhyThereIsNoPageWithAReloadButton)
{
    struct Failure {
        const char *name;
        std::function<void(testsupport::ScriptedServer &, const std::string &path)> answer;
        std::function<QString(const DialogKind &)> shown;
    };
    // The text comes from a different place in each case: the backend's own message, a complaint
    // naming the missing field, the dialog's general load failure, and the dialog's text for an
    // empty page. In the last case html and url are both empty, and a startup script alone does
    // not count as a page.
    const Failure failures[] = {
        {"the backend refuses",
         [](testsupport::ScriptedServer &server, const std::string &path) {
             server.respondError("GET", path, 409, "provider_not_connected", "尚未接入");
         },
         [](const DialogKind &) { return QStringLiteral("尚未接入"); }},
        {"an answer without html",
         [](testsupport::ScriptedServer &server, const std::string &path) {
             server.respondOk("GET", path, Json{{"url", ""}});
         },
         [](const DialogKind &) { return QStringLiteral("Maltrove 返回字段 html 格式不正确"); }},
        {"the connection drops",
         [](testsupport::ScriptedServer &server, const std::string &path) { server.cutConnection("GET", path); },
         [](const DialogKind &kind) { return kind.loadFailureText; }},
        {"nothing to show",
         [](testsupport::ScriptedServer &server, const std::string &path) {
             server.respondOk("GET", path, Json{{"html", ""}, {"url", ""}, {"startup_script", "x"}});
         },
         [](const DialogKind &kind) { return kind.emptyText; }},
    };
    for (const DialogKind &kind : dialogKinds) {
        for (const Failure &failure : failures) {
            SCOPED_TRACE(std::string(kind.name) + ": " + failure.name);
            failure.answer(server, kind.path);
            open(kind);
            EXPECT_EQ(dialog->windowTitle(), kind.title);
            ASSERT_TRUE(runUntil([&] { return !dialog->loadingFrame(); }));
            EXPECT_EQ(dialog->messageLabel()->text(), failure.shown(kind));
            EXPECT_TRUE(dialog->messageLabel()->isVisibleTo(dialog));
            EXPECT_TRUE(dialog->reloadButton()->isVisibleTo(dialog));
            EXPECT_EQ(dialog->reloadButton()->text(), u"重新加载");
            EXPECT_EQ(dialog->frameView(), nullptr);
            dialog->closeButton()->click();
            ASSERT_TRUE(runUntil([&] { return result->has_value(); }));
            // The first star reads the shared pointer and the second the optional, so this needs
            // the has_value() check before it. Closing by hand gives false.
            EXPECT_FALSE(**result);
        }
    }
}

TEST_F(RechargeDialogTest, ReloadFetchesAgainWithTheSpinnerAndThenShowsThePage)
{
    const DialogKind &kind = dialogKinds[1];
    server.respondError("GET", kind.path, 503, "unavailable", "暂时不可用");
    open(kind);
    EXPECT_TRUE(dialog->loadingFrame());
    ASSERT_TRUE(runUntil([&] { return dialog->messageLabel()->text() == u"暂时不可用"; }));

    // Replaces the error answer before the click. The 600 ms delay keeps the second fetch open
    // long enough to check the spinner and the hidden message.
    server.respond("GET", kind.path,
                   {200, "application/json",
                    testsupport::okEnvelope(Json{{"html", topuptest::pagePosting({})}, {"url", ""}}),
                    std::chrono::milliseconds(600)});
    QTest::mouseClick(dialog->reloadButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog->loadingFrame());
    EXPECT_TRUE(dialog->findChild<ProgressRing *>()->isVisibleTo(dialog));
    EXPECT_FALSE(dialog->messageLabel()->isVisibleTo(dialog));

    waitForPage();
    // The failed fetch and the reload, and no other request.
    EXPECT_EQ(server.requestsTo(kind.path).size(), 2u);
    EXPECT_FALSE(dialog->frameError().has_value());
    EXPECT_TRUE(dialog->frameView()->isVisibleTo(dialog));
}

TEST_F(RechargeDialogTest, ClosesWithTrueWhenThePagePostsTheTextOfACompletedPurchase)
{
    servePage("/pay", topuptest::pagePosting({"JSON.stringify({action: 'rechargeComplete'})"}));
    for (const DialogKind &kind : dialogKinds) {
        SCOPED_TRACE(kind.name);
        // The url takes precedence over the html, so the page that reports the completed purchase
        // is the one that opens.
        answerFrame(kind, Json{{"html", "<p>unused</p>"}, {"url", address("/pay")}});
        open(kind);
        ASSERT_TRUE(runUntil([&] { return result->has_value(); }));
        EXPECT_TRUE(**result);
        // Deleted once it has closed.
        EXPECT_TRUE(runUntil([&] { return dialog.isNull(); }));
    }
}

TEST_F(RechargeDialogTest, StaysOpenForAMessageWithOnlyAKey)
{
    const DialogKind &kind = dialogKinds[1];
    // The message is posted on a click and not on load, so the test can attach its counter first.
    servePage("/pay", "<button id=\"key\" onclick=\"window.postMessage({key: 'selected'}, '*')\">key</button>");
    answerFrame(kind, Json{{"html", ""}, {"url", address("/pay")}});
    open(kind);
    waitForPage();
    int forwarded = 0;
    // Counts what reaches the application. Without it the dialog could stay open merely because
    // the message got lost, and the test would still pass. The dialog is the context object, so
    // the connection ends with it.
    QObject::connect(dialog->frameView()->webView(), &engine::WebViewController::webMessageReceived, dialog,
                     [&] { ++forwarded; });

    evaluate(page(), QStringLiteral("document.getElementById('key').click()"));
    ASSERT_TRUE(runUntil([&] { return forwarded == 1; }));
    // Time for a wrong close to take effect before the checks that the dialog is still open.
    testsupport::runFor(std::chrono::milliseconds(100));
    EXPECT_FALSE(result->has_value());
    EXPECT_TRUE(dialog->isVisible());

    dialog->closeButton()->click();
    ASSERT_TRUE(runUntil([&] { return result->has_value(); }));
    EXPECT_FALSE(**result);
}

TEST_F(RechargeDialogTest, InstallsTheBackendsStartupScriptAfterTheBridgeForNewApiOnly)
{
    servePage("/pay", "<p>pay</p>");
    for (const DialogKind &kind : dialogKinds) {
        SCOPED_TRACE(kind.name);
        // The script records whether the bridge's flag was already set when it ran, so the order
        // is read from the page itself and not from the order of calls.
        answerFrame(kind,
                    Json{{"html", ""},
                         {"url", address("/pay")},
                         {"startup_script",
                          "  window.__startup = {afterBridge: window.__maltroveGiteeAiBridgeInstalled === true};\n"}});
        open(kind);
        waitForPage();
        // Where the script did not run, window.__startup is undefined and the fallback gives the
        // text null. That is how GiteeAI, sent the same script, shows that it ignored it.
        EXPECT_EQ(evaluate(page(), QStringLiteral("JSON.stringify(window.__startup || null)")).toString(),
                  kind.installsStartupScript ? QStringLiteral("{\"afterBridge\":true}") : QStringLiteral("null"));
        dialog->closeButton()->click();
        ASSERT_TRUE(runUntil([&] { return result->has_value(); }));
    }
}

TEST_F(RechargeDialogTest, SizesItsContentFromTheWindowItOpensOver)
{
    // A slow answer keeps the dialogs in their loading state while they are measured.
    server.respond("GET", dialogKinds[0].path, {200, "application/json", "{}", std::chrono::milliseconds(1000)});
    struct Case {
        QSize window;
        QSize content;
    };
    // The expected sizes fit this rule: a window wider than 900 gives 780, otherwise 86% of its
    // width; one taller than 760 gives 580, otherwise 68% of its height, with fractions dropped.
    // So 900x760 gives 774 and 516 (from 516.8), one pixel more each way gives 780x580, and
    // 1280x720 mixes the two with 780 and 489 (from 489.6).
    for (const Case &c : {Case{{1280, 720}, {780, 489}}, Case{{1920, 1080}, {780, 580}}, Case{{800, 600}, {688, 408}},
                          Case{{901, 761}, {780, 580}}, Case{{900, 760}, {774, 516}}}) {
        SCOPED_TRACE(c.window.width());
        QWidget parent;
        parent.resize(c.window);
        GiteeAiRechargeDialog sized(client, &parent);
        EXPECT_EQ(sized.findChild<QStackedWidget *>()->size(), c.content);
    }
}

TEST_F(RechargeDialogTest, EndsTheWaitWithoutAResultWhenItsWindowGoesFirst)
{
    // The answer is still outstanding when the window goes, so the dialog is destroyed in the
    // middle of its fetch.
    server.respond("GET", dialogKinds[1].path, {200, "application/json", "{}", std::chrono::milliseconds(1000)});
    auto *parent = new QWidget;
    parent->show();
    open(dialogKinds[1], parent);
    // Deletes the dialog too, as a child of this window. The waiting task must still finish, with
    // false, or whoever awaits it would hang.
    delete parent;
    ASSERT_TRUE(runUntil([&] { return result->has_value(); }));
    EXPECT_FALSE(**result);
}

// Records, and closes, every modal window but the top-up dialog itself: a page's dialog must never be one.
class ModalWatch {
public:
    explicit ModalWatch(const QPointer<RechargeFrameDialog> &dialog)
    {
        // The QPointer is captured by value and turns null with the dialog, so the comparison
        // stays valid after the dialog is deleted. The timer is a member, so the connection ends
        // with the watch.
        QObject::connect(&mTimer, &QTimer::timeout, [this, dialog] {
            QWidget *modal = QApplication::activeModalWidget();
            if (modal && modal != dialog) {
                seen << QString::fromUtf8(modal->metaObject()->className());
                // A modal dialog runs an event loop of its own, in which this timer keeps firing.
                // Closing the window from here lets the blocked code return, so the test can go on
                // to report what was seen.
                modal->close();
            }
        });
        mTimer.start(20);
    }

    QStringList seen;

private:
    QTimer mTimer;
};

TEST_F(RechargeDialogTest, ThePagesDialogsShowOnACardInsideTheDialog)
{
    const DialogKind &kind = dialogKinds[1];
    servePage("/pay", "<script>alert('请先登录，再付款');</script><p>pay</p>");
    answerFrame(kind, Json{{"html", ""}, {"url", address("/pay")}});
    open(kind);
    // Created before any events run after open(), so the alert raised while the page loads is
    // watched as well.
    ModalWatch modals(dialog);
    waitForPage();
    ASSERT_TRUE(runUntil([&] { return card()->isVisible(); }));
    EXPECT_EQ(card()->headingLabel()->text(), u"网页提示");
    EXPECT_EQ(card()->messageLabel()->text(), u"请先登录，再付款");
    EXPECT_FALSE(card()->suppressedLabel()->isVisible());
    EXPECT_TRUE(dialog->frameView()->isAncestorOf(card()));

    // A question is answered "cancel" at once, and the card says so.
    evaluate(page(), QStringLiteral("window.__answer = confirm('确认支付 100 元？')"));
    // The answer is read back before the card has been dismissed, so confirm() returned false
    // without waiting for the operator.
    EXPECT_EQ(evaluate(page(), QStringLiteral("window.__answer")).toBool(), false);
    ASSERT_TRUE(runUntil([&] { return card()->messageLabel()->text() == u"确认支付 100 元？"; }));
    EXPECT_EQ(card()->headingLabel()->text(), u"网页请求确认（已取消）");

    QTest::mouseClick(card()->dismissButton(), Qt::LeftButton);
    // Dismissing hides the card alone; the dialog and its page stay.
    EXPECT_FALSE(card()->isVisible());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(modals.seen.isEmpty()) << modals.seen.join(u' ').toStdString();
}

TEST_F(RechargeDialogTest, APageInALoopOfDialogsCannotKeepTheOperatorIn)
{
    struct Case {
        const char *name;
        std::function<void(RechargeFrameDialog &)> close;
    };
    const Case cases[] = {
        {"the close button", [](RechargeFrameDialog &shown) { shown.closeButton()->click(); }},
        {"Escape while the page has the keyboard",
         [](RechargeFrameDialog &shown) {
             QWebEngineView *view = webviewtest::webEngineView(*shown.frameView()->webView());
             // Qt WebEngine takes keyboard input in an inner widget that the view names as its
             // focus proxy, so the key is sent there to take the route of real typing.
             QWidget *pageWidget = view->focusProxy() ? view->focusProxy() : view;
             pageWidget->setFocus();
             QTest::keyClick(pageWidget, Qt::Key_Escape);
         }},
    };
    const DialogKind &kind = dialogKinds[0];
    // A new dialog shortly after each one, as a hostile page does.
    servePage("/pay", "<script>var n = 0; (function again() { n % 2 ? alert('付款失败 ' + n) : confirm('重试？' + n);"
                      " ++n; setTimeout(again, 10); })();"
                      " document.addEventListener('keydown', function (e) { e.preventDefault(); });</script>");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        answerFrame(kind, Json{{"html", ""}, {"url", address("/pay")}});
        open(kind);
        ModalWatch modals(dialog);
        waitForPage();
        // The label appears once the page has asked too often, so from here on the test runs
        // against a page whose dialogs are being held back.
        ASSERT_TRUE(runUntil([&] { return card()->suppressedLabel()->isVisible(); }));
        // The page went on after each of them, and still runs.
        const int asked = evaluate(page(), QStringLiteral("n")).toInt();
        // A rising n shows that the held-back dialogs still return to the script and do not block
        // it.
        ASSERT_TRUE(runUntil([&] { return evaluate(page(), QStringLiteral("n")).toInt() > asked; }));

        c.close(*dialog);
        ASSERT_TRUE(runUntil([&] { return result->has_value(); }));
        EXPECT_FALSE(**result);
        EXPECT_TRUE(runUntil([&] { return dialog.isNull(); }));
        EXPECT_TRUE(modals.seen.isEmpty()) << modals.seen.join(u' ').toStdString();
    }
}

TEST_F(RechargeDialogTest, APageThatAlertsAfterReportingCompletionLeavesNothingBehind)
{
    // window.postMessage() only queues its event, so both alerts run before the completion can be
    // forwarded. The dialog must still close with true.
    servePage("/pay", "<script>window.postMessage({action: 'rechargeComplete'}, '*'); alert('充值成功');"
                      " alert('再次感谢');</script>");
    for (const DialogKind &kind : dialogKinds) {
        SCOPED_TRACE(kind.name);
        answerFrame(kind, Json{{"html", ""}, {"url", address("/pay")}});
        open(kind);
        ModalWatch modals(dialog);
        ASSERT_TRUE(runUntil([&] { return result->has_value(); }));
        EXPECT_TRUE(**result);
        EXPECT_TRUE(runUntil([&] { return dialog.isNull(); }));
        // Lets a late dialog from the page appear before the checks that none is left.
        testsupport::runFor(std::chrono::milliseconds(200));
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_TRUE(modals.seen.isEmpty()) << modals.seen.join(u' ').toStdString();
    }
}

} // namespace
