// Signing in with remembered backends and a keyring: what a sign-in leaves behind, the next start, and the
// keyring's failures. The keyring is the in-memory one of these tests; the real one is tried in the shell's.
#include "controller/maltrove_app_state.h"

#include "controller_backends.h"
#include "environment_guard.h"
#include "fake_keyring.h"
#include "model_access_answers.h"
#include "run_task.h"
#include "scripted_server.h"

#include "core/user_settings.h"

#include <QFile>

#include <gtest/gtest.h>

using testsupport::runTask;
using testsupport::runUntil;
using testsupport::ScriptedServer;

namespace {

using controllertest::bootstrapJson;
using controllertest::FakeKeyring;
using controllertest::sessionJson;

class RememberedSignInTest : public testing::Test {
protected:
    void SetUp() override
    {
        server.respondOk("GET", "/api/v1/bootstrap", bootstrapJson(Json::array()));
        model_access_answers::answerModelAccessReads(server);
    }

    // A controller as the program makes one at start, with the environment of the start.
    std::unique_ptr<MaltroveAppState> start(std::shared_ptr<AdminKeyring> keyringService)
    {
        auto state = std::make_unique<MaltroveAppState>(ControllerServices{.keyring = std::move(keyringService)});
        QObject::connect(state.get(), &MaltroveAppState::changed, state.get(), [this, raw = state.get()] {
            if (!raw->connecting() && !raw->bootstrapInfo())
                signInScreenShown = true;
        });
        state->start();
        EXPECT_TRUE(runUntil([&] { return !state->connecting(); }));
        return state;
    }
    std::unique_ptr<MaltroveAppState> start() { return start(keyring); }

    // Signs in through the sign-in fields as the operator would.
    static void signIn(MaltroveAppState &state, const QString &address, const QString &key, bool rememberKey)
    {
        state.baseUrlController()->setText(address);
        state.adminKeyController()->setText(key);
        state.setRememberKey(rememberKey);
        runTask(state.connect());
    }

    QString address() const { return server.baseUrl().toString(); }
    QUrl backend() const { return server.baseUrl(); }
    std::string lastAuthorization() const { return server.requestsTo("/api/v1/bootstrap").back().header("Authorization"); }

    static QByteArray settingsFileContents()
    {
        QFile file(userSettings().fileName());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    EnvironmentGuard noBaseUrl{"MALTROVE_BASE_URL", std::nullopt};
    EnvironmentGuard noKey{"MALTROVE_ADMIN_KEY", std::nullopt};
    ScriptedServer server;
    std::shared_ptr<FakeKeyring> keyring = std::make_shared<FakeKeyring>();
    bool signInScreenShown = false;
};

TEST_F(RememberedSignInTest, TheOperatorsSignInIsRememberedAndTheKeyKeptOnlyWhenAsked)
{
    for (const bool rememberKey : {false, true}) {
        SCOPED_TRACE(rememberKey);
        keyring->keys.clear();
        auto state = start();
        // The address as typed, without its final "/": the same backend all the same.
        signIn(*state, address().chopped(1), QStringLiteral(" secret-key "), rememberKey);
        ASSERT_TRUE(state->bootstrapInfo().has_value()) << state->errorMessage().value_or(QString()).toStdString();

        ASSERT_EQ(state->rememberedBackends().size(), 1u);
        EXPECT_EQ(state->rememberedBackends().entries().front(), (RememberedBackend{backend(), rememberKey}));
        EXPECT_EQ(keyring->keys.count(address()), rememberKey ? 1u : 0u);
        if (rememberKey) {
            EXPECT_EQ(keyring->keys[address()], u"secret-key");
        }
        // The next start offers it; the key is in no file.
        EXPECT_EQ(loadRememberedBackends(), state->rememberedBackends());
        const QByteArray settings = settingsFileContents();
        EXPECT_TRUE(settings.contains(address().toUtf8()));
        EXPECT_FALSE(settings.contains("secret-key"));
        state->teardown();
    }
}

TEST_F(RememberedSignInTest, TheNextStartSignsInWithTheRememberedKeyWithoutShowingTheSignInScreen)
{
    auto first = start();
    signIn(*first, address(), QStringLiteral("secret-key"), true);
    first->teardown();

    signInScreenShown = false;
    auto next = start();
    ASSERT_TRUE(next->bootstrapInfo().has_value()) << next->errorMessage().value_or(QString()).toStdString();
    EXPECT_FALSE(signInScreenShown);
    EXPECT_EQ(lastAuthorization(), "Bearer secret-key");
    // The key went from the keyring to the client only, not into the sign-in field.
    EXPECT_TRUE(next->adminKeyController()->text().isEmpty());
    EXPECT_TRUE(next->rememberKey());
    EXPECT_EQ(next->keyringAvailability(), KeyringAvailability::available);
}

TEST_F(RememberedSignInTest, ARememberedKeyTheBackendRefusesLeavesTheKeyring)
{
    auto first = start();
    signIn(*first, address(), QStringLiteral("old-key"), true);
    first->teardown();
    server.respondError("GET", "/api/v1/bootstrap", 401, "unauthorized", "admin key 不正确");

    auto next = start();
    EXPECT_FALSE(next->bootstrapInfo().has_value());
    EXPECT_EQ(next->errorMessage(),
              QStringLiteral("admin key 不正确\n已从系统密钥环删除记住的密钥，请重新输入 admin key。"));
    EXPECT_TRUE(keyring->keys.empty());
    EXPECT_EQ(next->rememberedBackends().entries().front(), (RememberedBackend{backend(), false}));
    EXPECT_EQ(next->baseUrlController()->text(), address());

    // A key the operator typed that the backend refuses is only an error: nothing leaves the keyring.
    keyring->keys[address()] = QStringLiteral("kept");
    signIn(*next, address(), QStringLiteral("typo"), true);
    EXPECT_EQ(next->errorMessage(), QStringLiteral("admin key 不正确"));
    EXPECT_EQ(keyring->keys[address()], u"kept");
}

TEST_F(RememberedSignInTest, TheEnvironmentsKeyWinsAndIsNeverRemembered)
{
    auto first = start();
    signIn(*first, address(), QStringLiteral("stored-key"), true);
    first->teardown();
    keyring->requests.clear();

    EnvironmentGuard baseUrl("MALTROVE_BASE_URL", address().toUtf8());
    EnvironmentGuard key("MALTROVE_ADMIN_KEY", QByteArray("environment-key"));
    signInScreenShown = false;
    auto next = start();
    ASSERT_TRUE(next->bootstrapInfo().has_value());
    EXPECT_FALSE(signInScreenShown);
    EXPECT_EQ(lastAuthorization(), "Bearer environment-key");
    EXPECT_TRUE(keyring->requests.empty());
    EXPECT_EQ(keyring->keys[address()], u"stored-key");
}

TEST_F(RememberedSignInTest, WithoutAKeyringSignInWorksAndTellsWhy)
{
    const struct {
        const char *name;
        bool service;
    } cases[] = {{"no keyring at all", false}, {"a keyring that cannot be used", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        keyring->unavailable = true;
        auto state = start(c.service ? std::shared_ptr<AdminKeyring>(keyring) : nullptr);
        EXPECT_TRUE(runUntil([&] { return state->keyringAvailability() == KeyringAvailability::unavailable; }));

        signIn(*state, address(), QStringLiteral("secret-key"), true);
        ASSERT_TRUE(state->bootstrapInfo().has_value());
        EXPECT_EQ(state->rememberedBackends().entries().front(), (RememberedBackend{backend(), false}));
        EXPECT_TRUE(keyring->keys.empty());
        state->teardown();
    }

    // A key remembered while the keyring worked, which cannot be read now: the sign-in screen asks for it.
    keyring->unavailable = false;
    auto first = start();
    signIn(*first, address(), QStringLiteral("secret-key"), true);
    first->teardown();
    keyring->unavailable = true;
    auto next = start();
    EXPECT_FALSE(next->bootstrapInfo().has_value());
    EXPECT_EQ(next->errorMessage(), QStringLiteral("无法读取系统密钥环中的密钥，请输入 admin key"));
    EXPECT_EQ(next->keyringAvailability(), KeyringAvailability::unavailable);
    // Typed instead, it signs in; what the keyring holds stays for when it can be used again.
    signIn(*next, address(), QStringLiteral("secret-key"), true);
    ASSERT_TRUE(next->bootstrapInfo().has_value());
    EXPECT_TRUE(next->rememberedBackends().keyInKeyring(backend()));
}

TEST_F(RememberedSignInTest, AnEmptyKeyFieldTakesTheRememberedKeyAndUncheckingTakesItOut)
{
    auto state = start();
    signIn(*state, address(), QStringLiteral("secret-key"), true);
    runTask(state->switchBackend());
    ASSERT_FALSE(state->bootstrapInfo().has_value());
    EXPECT_EQ(state->baseUrlController()->text(), address());
    EXPECT_TRUE(state->rememberKey());

    // Chosen from the list (which empties the key field) and signed in without typing the key.
    state->adminKeyController()->setText(QStringLiteral("typed for another backend"));
    state->chooseRememberedBackend(backend());
    EXPECT_TRUE(state->adminKeyController()->text().isEmpty());
    runTask(state->connect());
    ASSERT_TRUE(state->bootstrapInfo().has_value());
    EXPECT_EQ(lastAuthorization(), "Bearer secret-key");

    // The next sign-in without "记住密钥" takes the key out.
    runTask(state->switchBackend());
    signIn(*state, address(), QStringLiteral("secret-key"), false);
    ASSERT_TRUE(state->bootstrapInfo().has_value());
    EXPECT_TRUE(keyring->keys.empty());
    EXPECT_FALSE(state->rememberedBackends().keyInKeyring(backend()));

    // Without a remembered key an empty field is refused as before.
    runTask(state->switchBackend());
    runTask(state->connect());
    EXPECT_EQ(state->errorMessage(), QStringLiteral("请输入 admin key"));
}

TEST_F(RememberedSignInTest, SigningOutForgetsTheKeySwitchingKeepsIt)
{
    auto state = start();
    signIn(*state, address(), QStringLiteral("secret-key"), true);
    runTask(state->switchBackend());
    EXPECT_EQ(keyring->keys[address()], u"secret-key");
    runTask(state->connect());
    ASSERT_TRUE(state->bootstrapInfo().has_value());

    runTask(state->signOut());
    EXPECT_FALSE(state->bootstrapInfo().has_value());
    EXPECT_FALSE(state->client());
    EXPECT_TRUE(keyring->keys.empty());
    EXPECT_FALSE(state->rememberKey());
    // The backend stays offered, without its key.
    EXPECT_EQ(state->rememberedBackends().entries().front(), (RememberedBackend{backend(), false}));
    EXPECT_EQ(state->baseUrlController()->text(), address());
}

TEST_F(RememberedSignInTest, BackendsThatLeaveTheListTakeTheirKeysWithThem)
{
    // Five remembered backends, all but the last used with their key.
    std::vector<RememberedBackend> five{{QUrl(QStringLiteral("http://backend-1.lan:8888/")), false}};
    for (int i = 2; i <= 5; ++i) {
        const QUrl other(QStringLiteral("http://backend-%1.lan:8888/").arg(i));
        five.push_back({other, true});
        keyring->keys[other.toString()] = QStringLiteral("key-%1").arg(i);
    }
    saveRememberedBackends(RememberedBackends(five));
    auto state = start();
    EXPECT_EQ(state->baseUrlController()->text(), u"http://backend-1.lan:8888/");
    EXPECT_FALSE(state->rememberKey());

    // Removed from the sign-in screen.
    runTask(state->forgetRememberedBackend(QUrl(QStringLiteral("http://backend-3.lan:8888"))));
    EXPECT_EQ(state->rememberedBackends().size(), 4u);
    EXPECT_FALSE(keyring->keys.contains(QStringLiteral("http://backend-3.lan:8888/")));

    // Pushed off the end by two more.
    ScriptedServer other;
    other.respondOk("GET", "/api/v1/bootstrap", bootstrapJson(Json::array()));
    model_access_answers::answerModelAccessReads(other);
    signIn(*state, address(), QStringLiteral("k"), false);
    runTask(state->switchBackend());
    signIn(*state, other.baseUrl().toString(), QStringLiteral("k"), false);
    ASSERT_TRUE(state->bootstrapInfo().has_value());
    ASSERT_EQ(state->rememberedBackends().size(), RememberedBackends::capacity);
    EXPECT_EQ(state->rememberedBackends().entries().front().address, other.baseUrl());
    EXPECT_EQ(state->rememberedBackends().entries().back().address, QUrl(QStringLiteral("http://backend-4.lan:8888/")));
    EXPECT_EQ(keyring->keys.size(), 2u);
    EXPECT_FALSE(keyring->keys.contains(QStringLiteral("http://backend-5.lan:8888/")));
    state->teardown();
}

} // namespace
