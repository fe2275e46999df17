// The admin key in a real Secret Service: gnome-keyring-daemon on a bus of this executable's own, its
// keyrings in a temporary folder, unlocked with a test password; never the user's keyring.
#include "controller/maltrove_app_state.h"
#include "screens/busy_button.h"
#include "screens/home/session_home_view.h"
#include "screens/login_view.h"
#include "shell/maltrove_app.h"
#include "shell/qt_keychain_admin_keyring.h"

#include "controller_backends.h"
#include "environment_guard.h"
#include "run_task.h"
#include "test_secret_service.h"

#include "core/user_settings.h"
#include "workspace/backend_address.h"

#include <QCheckBox>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace controllertest;
using testsupport::runTask;
using testsupport::runUntil;

namespace {

// Qt and the keyring library each connect to the session bus once per process and keep that connection,
// so every test of this executable shares one Secret Service, named in the environment before the first.
class SecretServiceEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        service = std::make_unique<TestSecretService>();
        qputenv("DBUS_SESSION_BUS_ADDRESS", service->busAddress().toUtf8());
    }
    void TearDown() override { service.reset(); }

    static inline std::unique_ptr<TestSecretService> service;
};

[[maybe_unused]] testing::Environment *const secretService =
    testing::AddGlobalTestEnvironment(new SecretServiceEnvironment);

class SecretServiceTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SecretServiceEnvironment::service->ready()) << "no Secret Service started"; }

    KeyringRead read(const QUrl &backend) { return runTask(keyring.readKey(backend)); }

    QtKeychainAdminKeyring keyring;
};

TEST_F(SecretServiceTest, StoresReadsAndForgetsOneKeyPerBackend)
{
    const QUrl alpha(QStringLiteral("http://alpha.lan:8888/"));
    const QUrl beta(QStringLiteral("http://beta.lan:8888/prefix/"));
    EXPECT_EQ(read(alpha).outcome, KeyringOutcome::notFound);

    EXPECT_EQ(runTask(keyring.storeKey(alpha, QStringLiteral("alpha-key"))), KeyringOutcome::done);
    EXPECT_EQ(runTask(keyring.storeKey(beta, QStringLiteral("beta-key"))), KeyringOutcome::done);
    EXPECT_EQ(read(alpha).key, u"alpha-key");
    EXPECT_EQ(read(beta).key, u"beta-key");
    // The same backend spelt otherwise is the same entry; storing again replaces the key.
    EXPECT_EQ(runTask(keyring.storeKey(QUrl(QStringLiteral("HTTP://Alpha.lan:8888")), QStringLiteral("rotated"))),
              KeyringOutcome::done);
    const KeyringRead rotated = read(alpha);
    EXPECT_EQ(rotated.outcome, KeyringOutcome::done);
    EXPECT_EQ(rotated.key, u"rotated");

    EXPECT_EQ(runTask(keyring.forgetKey(alpha)), KeyringOutcome::done);
    EXPECT_EQ(read(alpha).outcome, KeyringOutcome::notFound);
    // Nothing left to remove is no failure.
    EXPECT_EQ(runTask(keyring.forgetKey(alpha)), KeyringOutcome::done);
    EXPECT_EQ(read(beta).key, u"beta-key");
    EXPECT_EQ(runTask(keyring.forgetKey(beta)), KeyringOutcome::done);
}

// Every message the program prints while it lives.
class CapturedMessages {
public:
    CapturedMessages() { sInstance = this; mPrevious = qInstallMessageHandler(&CapturedMessages::capture); }
    ~CapturedMessages()
    {
        qInstallMessageHandler(mPrevious);
        sInstance = nullptr;
    }

    QStringList messages;

private:
    static void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        sInstance->messages << message;
        sInstance->mPrevious(type, context, message);
    }

    static inline CapturedMessages *sInstance = nullptr;
    QtMessageHandler mPrevious = nullptr;
};

// The files under `folder` whose bytes hold `secret`.
QStringList filesHolding(const QString &folder, const QByteArray &secret)
{
    QStringList holding;
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(secret))
            holding << file.fileName();
    }
    return holding;
}

// The program's window, started as the operator starts it, on a backend that may change its key.
class RememberedKeyProgramTest : public SecretServiceTest {
protected:
    void startBackend(const char *adminKey, int port)
    {
        backend.reset();
        devserver::Options options = Devserver::defaultOptions();
        options.adminKey = adminKey;
        options.port = port;
        backend = std::make_unique<Devserver>(options);
    }

    void startProgram()
    {
        loginShown = false;
        app = std::make_unique<MaltroveApp>(nullptr);
        app->resize(1280, 720);
        app->show();
    }

    void stopProgram()
    {
        release(*app->state());
        app.reset();
    }

    LoginView *login() const { return app->findChild<LoginView *>(); }

    // Waits for the home screen, noting whether the sign-in screen showed on the way.
    bool homeShown()
    {
        return runUntil([&] {
            loginShown = loginShown || login()->isVisible();
            return app->homeView()->isVisible();
        });
    }

    void TearDown() override
    {
        if (app)
            stopProgram();
    }

    EnvironmentGuard noBaseUrl{"MALTROVE_BASE_URL", std::nullopt};
    EnvironmentGuard noKey{"MALTROVE_ADMIN_KEY", std::nullopt};
    QTemporaryDir stateHome;
    EnvironmentGuard stateFolder{"XDG_STATE_HOME", stateHome.path().toUtf8()};
    CapturedMessages captured;
    std::unique_ptr<Devserver> backend;
    std::unique_ptr<MaltroveApp> app;
    bool loginShown = false;
};

TEST_F(RememberedKeyProgramTest, TheKeyGoesToTheKeyringOnlyAndARefusedOneLeavesIt)
{
    const QByteArray secret = "rk-4f1c9a-only-in-the-keyring";
    startBackend(secret.constData(), 0);
    const QUrl address(backend->baseUrl());

    // Signed in through the sign-in screen, with "记住密钥".
    startProgram();
    ASSERT_TRUE(runUntil([&] { return login()->isVisible() && login()->rememberKeyBox()->isEnabled(); }));
    login()->baseUrlField()->selectAll();
    QTest::keyClicks(login()->baseUrlField(), address.toString());
    QTest::keyClicks(login()->adminKeyField(), QString::fromLatin1(secret));
    QTest::mouseClick(login()->rememberKeyBox(), Qt::LeftButton, {}, QPoint(8, login()->rememberKeyBox()->height() / 2));
    login()->connectButton()->click();
    ASSERT_TRUE(homeShown()) << app->state()->errorMessage().value_or(QString()).toStdString();
    stopProgram();

    EXPECT_EQ(read(address).key, QString::fromLatin1(secret));
    EXPECT_TRUE(QFile(userSettings().fileName()).exists());
    const QString settingsFolder = QFileInfo(userSettings().fileName()).path();
    EXPECT_EQ(filesHolding(settingsFolder, secret), QStringList());
    EXPECT_EQ(filesHolding(stateHome.path(), secret), QStringList());

    // The next start signs in with it, the sign-in screen never showing.
    startProgram();
    ASSERT_TRUE(homeShown()) << app->state()->errorMessage().value_or(QString()).toStdString();
    EXPECT_FALSE(loginShown);
    stopProgram();

    // The backend's key changes: the remembered one is refused and leaves the keyring.
    startBackend("rk-the-new-key", address.port());
    startProgram();
    ASSERT_TRUE(runUntil([&] { return login()->isVisible() && !login()->errorLabel()->isHidden(); }));
    EXPECT_TRUE(login()->errorLabel()->text().contains(u"已从系统密钥环删除记住的密钥"));
    EXPECT_EQ(login()->baseUrlField()->text(), backendAddressText(address));
    EXPECT_TRUE(runUntil([&] { return read(address).outcome == KeyringOutcome::notFound; }));

    EXPECT_EQ(filesHolding(settingsFolder, secret), QStringList());
    EXPECT_EQ(filesHolding(stateHome.path(), secret), QStringList());
    for (const QString &message : std::as_const(captured.messages))
        EXPECT_FALSE(message.contains(QString::fromLatin1(secret))) << message.toStdString();
}

// A keyring locked, whose unlock prompt the operator does not answer (here there is no one to prompt):
// the key cannot be stored, and this is told rather than waited for. Locks the keyring for the rest of the
// run, so its suite comes last (suites run in the order they are defined).
class LockedSecretServiceTest : public SecretServiceTest { };

TEST_F(LockedSecretServiceTest, ALockedKeyringThatStaysLockedIsUnavailable)
{
    QDBusMessage lock = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
    lock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath("/org/freedesktop/secrets/collection/login")});
    const QDBusMessage locked = SecretServiceEnvironment::service->connect(QStringLiteral("locker")).call(lock);
    ASSERT_EQ(locked.type(), QDBusMessage::ReplyMessage) << locked.errorMessage().toStdString();

    EXPECT_EQ(runTask(keyring.storeKey(QUrl(QStringLiteral("http://locked.lan:8888/")), QStringLiteral("k"))),
              KeyringOutcome::unavailable);
}

} // namespace
