// The model access dialog over a scripted backend: its two tabs loading at once, what each shows, the
// requests it sends, and how it closes.
#include "api/maltrove_api_client.h"
#include "core/detached_task.h"
#include "screens/busy_button.h"
#include "screens/model_access/manual_channel_tab.h"
#include "screens/model_access/model_access_dialog.h"
#include "screens/model_access/new_api_tab.h"
#include "widgets/switch_button.h"

#include "run_task.h"
#include "scripted_server.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using testsupport::Latch;
using testsupport::runUntil;
using testsupport::ScriptedResponse;

const std::string mainChannelPath = "/api/v1/codex-main-channel";
const std::string newApiPath = "/api/v1/newapi/connection";
const std::string registerPath = "/api/v1/newapi/register-and-configure";
const NewApiDefaults defaults{QStringLiteral("https://gateway.example.com"), QStringLiteral("ab12")};

Json mainChannelJson(qint64 maxTokens = 128000, qint64 timeout = 20, bool keyStored = true)
{
    return Json{{"configured", true},
                {"enabled", true},
                {"url", "https://llm.example/v1"},
                {"model", "gpt-5-codex"},
                {"max_context_tokens", maxTokens},
                {"request_timeout_minutes", timeout},
                {"api_key_configured", keyStored},
                {"display_model", "GPT-5"}};
}

Json newApiJson(bool connected, const char *username, const char *email)
{
    return Json{{"connected", connected},
                {"provider_name", "NewAPI"},
                {"base_url", connected ? "https://newapi.example.org" : ""},
                {"openai_base_url", ""},
                {"username", username},
                {"email", email},
                {"model", connected ? "deepseek-chat" : ""},
                {"max_context_tokens", connected ? 64000 : 0},
                {"request_timeout_minutes", connected ? 20 : 0},
                {"balance", 0},
                {"user_token_configured", connected},
                {"api_key_configured", connected},
                {"main_channel_configured", connected}};
}

Json registerResultJson()
{
    return Json{{"connection", newApiJson(true, "op@example.com", "op@example.com")},
                {"main_channel", mainChannelJson()}};
}

QCoro::Task<> keepResult(QCoro::Task<bool> task, std::shared_ptr<std::optional<bool>> result)
{
    *result = co_await task;
}

class ModelAccessDialogTest : public testing::Test {
protected:
    ModelAccessDialogTest()
    {
        window.resize(1280, 800);
        server.respondOk("GET", mainChannelPath, mainChannelJson());
        server.respondOk("GET", newApiPath, newApiJson(false, "", ""));
    }

    // Opens the dialog over the window as the application does; `result` holds its result once closed.
    void open(ModelAccessInitialTab tab = ModelAccessInitialTab::newApi)
    {
        result = std::make_shared<std::optional<bool>>();
        startDetached(keepResult(runModelAccessDialog(&window, client, tab, defaults), result));
        dialog = window.findChild<ModelAccessDialog *>();
        ASSERT_TRUE(dialog);
    }
    void openLoaded(ModelAccessInitialTab tab = ModelAccessInitialTab::newApi)
    {
        open(tab);
        ASSERT_TRUE(
            runUntil([&] { return !dialog->state().loadingManualConfig && !dialog->state().loadingNewApiConnection; }));
    }
    bool closed() const { return result->has_value(); }
    Json lastBody(const std::string &path) const
    {
        const auto requests = server.requestsTo(path);
        return requests.empty() ? Json() : Json::parse(requests.back().body);
    }

    testsupport::ScriptedServer server;
    std::shared_ptr<MaltroveApiClient> client =
        std::make_shared<MaltroveApiClient>(server.baseUrl(), QStringLiteral("test-key"));
    QWidget window;
    QPointer<ModelAccessDialog> dialog;
    std::shared_ptr<std::optional<bool>> result;
};

TEST_F(ModelAccessDialogTest, OpensOnTheTabAskedForAndTheActionFollowsTheTab)
{
    const struct {
        ModelAccessInitialTab tab;
        bool onNewApi;
    } cases[] = {
        {ModelAccessInitialTab::newApi, true},
        {ModelAccessInitialTab::giteeAi, true},
        {ModelAccessInitialTab::manual, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.onNewApi ? "NewAPI tab" : "OpenAI tab");
        openLoaded(c.tab);
        EXPECT_EQ(dialog->tabBar()->tabText(1), u"OpenAI");
        EXPECT_EQ(dialog->tabBar()->currentIndex(), c.onNewApi ? 0 : 1);
        EXPECT_EQ(dialog->registerButton()->isVisibleTo(dialog), c.onNewApi);
        EXPECT_EQ(dialog->saveButton()->isVisibleTo(dialog), !c.onNewApi);
        dialog->tabBar()->setCurrentIndex(c.onNewApi ? 1 : 0);
        EXPECT_EQ(dialog->registerButton()->isVisibleTo(dialog), !c.onNewApi);
        EXPECT_EQ(dialog->saveButton()->isVisibleTo(dialog), c.onNewApi);
        dialog->closeButton()->click();
        ASSERT_TRUE(runUntil([&] { return dialog.isNull(); }));
    }
}

TEST_F(ModelAccessDialogTest, ScreenReadersHearEachFieldsLabel)
{
    openLoaded();
    const NewApiTab *newApi = dialog->newApiTab();
    const ManualChannelTab *manual = dialog->manualTab();
    const std::pair<QLineEdit *, const char16_t *> fields[] = {
        {newApi->emailField(), u"邮箱（账号）"}, {newApi->passwordField(), u"密码"},
        {newApi->baseUrlField(), u"URL"},        {newApi->modelField(), u"模型"},
        {manual->urlField(), u"URL"},            {manual->modelField(), u"Model"},
        {manual->maxTokenField(), u"MaxToken"},  {manual->timeoutField(), u"第三方 OpenAI 请求超时（分钟）"},
        {manual->apiKeyField(), u"Key"},
    };
    for (const auto &[field, name] : fields) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(field);
        ASSERT_TRUE(accessible);
        EXPECT_EQ(accessible->role(), QAccessible::EditableText);
        EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromUtf16(name));
    }
}

TEST_F(ModelAccessDialogTest, BothTabsLoadAtOnceEachWithItsOwnProgress)
{
    const auto manualLatch = std::make_shared<Latch>();
    const auto newApiLatch = std::make_shared<Latch>();
    server.respond("GET", mainChannelPath,
                   ScriptedResponse{.body = testsupport::okEnvelope(mainChannelJson()), .latch = manualLatch});
    server.respond("GET", newApiPath,
                   ScriptedResponse{.body = testsupport::okEnvelope(newApiJson(true, "op", "")), .latch = newApiLatch});
    open();
    ASSERT_TRUE(runUntil([&] { return server.requests().size() == 2; }));
    EXPECT_TRUE(dialog->newApiTab()->showsLoading());
    EXPECT_TRUE(dialog->manualTab()->showsLoading());
    EXPECT_FALSE(dialog->registerButton()->isEnabled());

    manualLatch->open();
    ASSERT_TRUE(runUntil([&] { return !dialog->manualTab()->showsLoading(); }));
    EXPECT_TRUE(dialog->newApiTab()->showsLoading());
    EXPECT_TRUE(dialog->saveButton()->isEnabled());
    EXPECT_FALSE(dialog->registerButton()->isEnabled());

    newApiLatch->open();
    ASSERT_TRUE(runUntil([&] { return !dialog->newApiTab()->showsLoading(); }));
    EXPECT_TRUE(dialog->registerButton()->isEnabled());
    EXPECT_EQ(dialog->tabBar()->tabText(0), u"NewAPI(op)");
}

TEST_F(ModelAccessDialogTest, TheManualTabShowsTheStoredChannelButNeverItsKey)
{
    server.respondOk("GET", mainChannelPath, mainChannelJson(0, 0, true));
    openLoaded(ModelAccessInitialTab::manual);
    const ManualChannelTab *tab = dialog->manualTab();
    EXPECT_TRUE(tab->enabledSwitch()->isChecked());
    EXPECT_EQ(tab->urlField()->text(), u"https://llm.example/v1");
    EXPECT_EQ(tab->modelField()->text(), u"gpt-5-codex");
    EXPECT_EQ(tab->maxTokenField()->text(), QString());
    EXPECT_EQ(tab->timeoutField()->text(), u"30");
    EXPECT_EQ(tab->apiKeyField()->text(), QString());
    EXPECT_EQ(tab->apiKeyField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(tab->apiKeyHint()->text(), u"已保存 Key，留空则保留");

    // No token limit yet: saving is refused before anything is sent.
    dialog->saveButton()->click();
    EXPECT_EQ(tab->errorLabel()->text(), u"MaxToken 必须是大于 0 的整数");
    EXPECT_TRUE(tab->errorLabel()->isVisibleTo(dialog));
    EXPECT_TRUE(server.requestsTo(mainChannelPath).size() == 1);
    EXPECT_FALSE(closed());
}

TEST_F(ModelAccessDialogTest, ALoadFailureStaysInItsTab)
{
    server.respondError("GET", mainChannelPath, 500, "internal", "配置读取失败");
    server.respond("GET", newApiPath, ScriptedResponse{.contentType = "text/html", .body = "<html/>"});
    openLoaded();
    const ManualChannelTab *manual = dialog->manualTab();
    EXPECT_EQ(manual->errorLabel()->text(), u"配置读取失败");
    EXPECT_EQ(manual->urlField()->text(), QString());
    EXPECT_TRUE(manual->fields()->isEnabled());
    EXPECT_EQ(manual->apiKeyHint()->text(), u"未保存 Key");

    const NewApiTab *newApi = dialog->newApiTab();
    EXPECT_EQ(newApi->errorLabel()->text(), u"NewAPI status load failed");
    EXPECT_EQ(dialog->tabBar()->tabText(0), u"NewAPI");
    EXPECT_EQ(newApi->baseUrlField()->text(), defaults.gatewayUrl);
    EXPECT_EQ(newApi->modelField()->text(), u"gpt-5.5");
    EXPECT_TRUE(newApi->introLabel()->isVisibleTo(dialog));
    EXPECT_TRUE(dialog->registerButton()->isEnabled());
}

TEST_F(ModelAccessDialogTest, SavingSendsTheTrimmedChannelAndClosesWithTrue)
{
    server.respondOk("POST", mainChannelPath, mainChannelJson());
    openLoaded(ModelAccessInitialTab::manual);
    const ManualChannelTab *tab = dialog->manualTab();
    QTest::mouseClick(tab->enabledSwitch(), Qt::LeftButton);
    tab->urlField()->setText(QStringLiteral("  https://mine.example/v1 "));
    tab->maxTokenField()->setText(QStringLiteral(" 8192 "));
    tab->timeoutField()->setText(QStringLiteral("0x0A"));
    dialog->saveButton()->click();

    ASSERT_TRUE(runUntil([&] { return closed(); }));
    EXPECT_EQ(*result, true);
    // An empty key is sent as it is: the backend keeps the stored one.
    EXPECT_EQ(lastBody(mainChannelPath).dump(),
              R"({"enabled":false,"url":"https://mine.example/v1","model":"gpt-5-codex",)"
              R"("max_context_tokens":8192,"request_timeout_minutes":10,"api_key":""})");
}

TEST_F(ModelAccessDialogTest, WhileSavingTheManualFieldsAndCloseAreDisabled)
{
    const struct {
        ScriptedResponse answer;
        const char *shown;
    } cases[] = {
        {ScriptedResponse{.status = 400, .body = testsupport::errorEnvelope("invalid_url", "URL 必须以 http:// 开头")},
         "URL 必须以 http:// 开头"},
        {ScriptedResponse{.contentType = "text/html", .body = "<html/>"}, "Codex 主通道配置保存失败"},
    };
    openLoaded(ModelAccessInitialTab::manual);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown);
        const auto latch = std::make_shared<Latch>();
        ScriptedResponse held = c.answer;
        held.latch = latch;
        server.respond("POST", mainChannelPath, held);
        dialog->saveButton()->click();

        EXPECT_TRUE(dialog->state().savingManualConfig);
        EXPECT_FALSE(dialog->closeButton()->isEnabled());
        EXPECT_FALSE(dialog->manualTab()->fields()->isEnabled());
        EXPECT_TRUE(dialog->saveButton()->isBusy());
        EXPECT_TRUE(dialog->newApiTab()->fields()->isEnabled());
        QTest::keyClick(dialog, Qt::Key_Escape);
        dialog->reject();
        EXPECT_TRUE(dialog->isVisible());

        latch->open();
        ASSERT_TRUE(runUntil([&] { return !dialog->state().savingManualConfig; }));
        EXPECT_EQ(dialog->manualTab()->errorLabel()->text(), QString::fromUtf8(c.shown));
        EXPECT_TRUE(dialog->closeButton()->isEnabled());
        EXPECT_TRUE(dialog->manualTab()->fields()->isEnabled());
        EXPECT_FALSE(closed());
    }
}

TEST_F(ModelAccessDialogTest, RegisteringSendsTheAccountWithTheReferralCodeAndClosesWithTrue)
{
    server.respondOk("GET", newApiPath, newApiJson(true, "", "op@example.com"));
    server.respondOk("POST", registerPath, registerResultJson());
    openLoaded();
    const NewApiTab *tab = dialog->newApiTab();
    EXPECT_EQ(dialog->tabBar()->tabText(0), u"NewAPI(op@example.com)");
    EXPECT_EQ(tab->emailField()->text(), u"op@example.com");
    EXPECT_FALSE(tab->introLabel()->isVisibleTo(dialog));
    EXPECT_FALSE(tab->baseUrlField()->isVisibleTo(dialog)); // under "更多设置", collapsed
    QTest::mouseClick(tab->moreSettingsButton(), Qt::LeftButton);
    EXPECT_TRUE(tab->baseUrlField()->isVisibleTo(dialog));

    tab->passwordField()->setText(QStringLiteral("  secret pass  "));
    // Enter in a field presses the tab's action.
    QTest::keyClick(tab->passwordField(), Qt::Key_Return);
    EXPECT_TRUE(tab->progressBar()->isVisibleTo(dialog));
    EXPECT_FALSE(tab->fields()->isEnabled());
    ASSERT_TRUE(runUntil([&] { return closed(); }));
    EXPECT_EQ(*result, true);
    EXPECT_EQ(lastBody(registerPath).dump(),
              R"({"base_url":"https://newapi.example.org","username":"op@example.com","password":"secret pass",)"
              R"("email":"op@example.com","aff_code":"ab12","model":"deepseek-chat","max_context_tokens":64000,)"
              R"("request_timeout_minutes":20})");
}

TEST_F(ModelAccessDialogTest, ARefusedRegistrationIsShownAndCanBeRetried)
{
    const struct {
        ScriptedResponse answer;
        const char *shown;
    } cases[] = {
        {ScriptedResponse{.status = 400, .body = testsupport::errorEnvelope("weak_password", "密码太短")}, "密码太短"},
        {ScriptedResponse{.contentType = "text/html", .body = "<html/>"}, "NewAPI register failed"},
    };
    openLoaded();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown);
        server.respond("POST", registerPath, c.answer);
        dialog->newApiTab()->emailField()->setText(QStringLiteral("op@example.com"));
        dialog->newApiTab()->passwordField()->setText(QStringLiteral("pw"));
        dialog->registerButton()->click();
        ASSERT_TRUE(runUntil([&] { return !dialog->state().registeringNewApi; }));
        EXPECT_EQ(dialog->newApiTab()->errorLabel()->text(), QString::fromUtf8(c.shown));
        EXPECT_TRUE(dialog->newApiTab()->fields()->isEnabled());
        EXPECT_TRUE(dialog->registerButton()->isEnabled());
        EXPECT_FALSE(closed());
    }

    // A rule broken in the form: nothing is sent.
    const std::size_t sent = server.requestsTo(registerPath).size();
    dialog->newApiTab()->passwordField()->setText(QStringLiteral("   "));
    dialog->registerButton()->click();
    EXPECT_EQ(dialog->newApiTab()->errorLabel()->text(), u"NewAPI password is required");
    EXPECT_EQ(server.requestsTo(registerPath).size(), sent);
}

TEST_F(ModelAccessDialogTest, ClosingGivesNoResultAndForgetsTheSecrets)
{
    openLoaded();
    dialog->newApiTab()->passwordField()->setText(QStringLiteral("secret"));
    dialog->manualTab()->apiKeyField()->setText(QStringLiteral("sk-secret"));
    dialog->closeButton()->click();
    EXPECT_EQ(dialog->newApiTab()->passwordField()->text(), QString());
    EXPECT_EQ(dialog->manualTab()->apiKeyField()->text(), QString());
    ASSERT_TRUE(runUntil([&] { return closed(); }));
    EXPECT_EQ(*result, false);
    ASSERT_TRUE(runUntil([&] { return dialog.isNull(); }));
}

TEST_F(ModelAccessDialogTest, TheTitleCarriesThePrivacyNoticeAndTheSizeFollowsTheWindow)
{
    const struct {
        QSize window;
        QSize content;
    } cases[] = {
        {{1280, 800}, {780, 580}},
        {{900, 760}, {774, 516}},
        {{800, 600}, {688, 408}},
    };
    for (const auto &c : cases) {
        window.resize(c.window);
        open();
        EXPECT_EQ(dialog->tabArea()->size(), c.content);
        QStringList texts;
        for (const QLabel *label : dialog->findChildren<QLabel *>())
            texts << label->text();
        EXPECT_TRUE(texts.contains(u"大模型接入"));
        EXPECT_TRUE(texts.join(QString()).contains(u"如果你们源代码需要绝对安全，请接入自己本地的大模型"));
        dialog->reject();
        ASSERT_TRUE(runUntil([&] { return dialog.isNull(); }));
    }
}

} // namespace
