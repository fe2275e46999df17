// End to end at dialog level: the dialogs against the development backend in this process, with a real
// client; paying in the provider's page closes the dialog with true and changes the backend's state.
#include "top_up_fixture.h"

#include "api/maltrove_api_client.h"
#include "core/detached_task.h"
#include "engine/webview/web_view_controller.h"
#include "screens/top_up/gitee_ai_frame_view.h"
#include "screens/top_up/recharge_dialogs.h"
#include "server.h"

#include <QPointer>
#include <QWebEnginePage>

#include <memory>
#include <optional>

namespace {

using testsupport::runTask;
using testsupport::runUntil;

// Owns its share of the optional, so the result can be stored even if payIn() has already
// returned.
QCoro::Task<> keepResult(QCoro::Task<bool> task, std::shared_ptr<std::optional<bool>> result)
{
    *result = co_await task;
}

// Starts a fresh backend and client for each test, so the balance and the expiry begin from the
// known values set here.
class TopUpEndToEndTest : public topuptest::TopUpFixture {
protected:
    TopUpEndToEndTest()
    {
        devserver::Options options;
        // Port 0 lets the system pick a free port, so the address is read from the backend after
        // it has started.
        options.port = 0;
        options.adminKey = "e2e-admin-key";
        options.newApiAccount = true;
        options.newApiBalance = 5.0;
        options.giteeAiConnected = true;
        options.giteeAiExpiresInSeconds = 24 * 3600;
        backend = std::make_unique<devserver::Server>(options);
        std::string error;
        EXPECT_TRUE(backend->start(&error)) << error;
        client = std::make_shared<MaltroveApiClient>(QUrl(QString::fromStdString(backend->baseUrl())),
                                                     QString::fromStdString(options.adminKey));
        runTask(client->bootstrap());
    }
    ~TopUpEndToEndTest() override
    {
        // The client is closed while its backend is still running, the reverse of the order in
        // which they were set up.
        client->close();
        backend->stop();
    }

    // Opens a dialog, waits for the provider's page and clicks `button` in it as the user would.
    std::optional<bool> payIn(QCoro::Task<bool> (*run)(QWidget *, std::shared_ptr<MaltroveApiClient>),
                              const QString &button)
    {
        auto result = std::make_shared<std::optional<bool>>();
        startDetached(keepResult(run(&window, client), result));
        QPointer<RechargeFrameDialog> dialog = window.findChild<RechargeFrameDialog *>();
        EXPECT_TRUE(runUntil([&] { return dialog->frameView() && dialog->frameView()->viewReady(); }));
        QWebEnginePage *page = webviewtest::page(*dialog->frameView()->webView());
        // A ready view says nothing about the document in it, so the button must exist before it
        // can be clicked.
        EXPECT_TRUE(webviewtest::waitForScript(
            page, QStringLiteral("document.readyState === 'complete' && !!document.querySelector('%1')").arg(button)));
        // Confirms that the page comes from an address and was not loaded from the HTML text.
        EXPECT_TRUE(page->url().path().startsWith(u"/topup/"));
        EXPECT_TRUE(webviewtest::clickElement(webviewtest::webEngineView(*dialog->frameView()->webView()), button));
        EXPECT_TRUE(runUntil([&] { return result->has_value(); }));
        return *result;
    }

    std::unique_ptr<devserver::Server> backend;
    std::shared_ptr<MaltroveApiClient> client;
};

TEST_F(TopUpEndToEndTest, PayingInTheNewApiPageClosesTheDialogAndRaisesTheBalance)
{
    EXPECT_EQ(payIn(runNewApiRechargeDialog, QStringLiteral("#pay")), std::optional<bool>(true));
    // The account starts at 5.0 and the purchase adds 10. The balance is checked in the backend's
    // state and then through the client, so the reported value has to agree with the stored one.
    EXPECT_DOUBLE_EQ(backend->backend().newApiBalance(), 15.0);
    const NewApiConnectionStatus status = runTask(client->getNewApiConnection());
    EXPECT_EQ(status.balance, std::optional<double>(15.0));
}

TEST_F(TopUpEndToEndTest, RenewingInTheGiteeAiPageClosesTheDialogAndExtendsTheSubscription)
{
    const qint64 before = runTask(client->getGiteeAiSubscription()).usageExpiredAt;
    EXPECT_EQ(payIn(runGiteeAiRechargeDialog, QStringLiteral("#renew")), std::optional<bool>(true));
    // The renewal adds 30 days, 2592000 seconds, to the previous expiry and not to the current
    // time, so the day that was left is kept.
    EXPECT_EQ(runTask(client->getGiteeAiSubscription()).usageExpiredAt, before + 30 * 24 * 3600);
}

} // namespace
