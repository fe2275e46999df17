#include "model_access/model_access_form.h"
#include "model_access/newapi_defaults.h"

#include "environment_guard.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const NewApiDefaults defaults{QStringLiteral("https://gateway.example.com"), QStringLiteral("ab12")};

TEST(ModelAccessForm, WholeNumbers)
{
    const struct {
        const char *text;
        std::optional<qint64> value;
    } cases[] = {
        {"42", 42},
        {"  300000 ", 300000},
        {"0", 0},
        {"-5", -5},
        {"+7", 7},
        {"0x1F", 31},
        {"0XfF", 255},
        {"-0x10", -16},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"1.5", std::nullopt},
        {"1e3", std::nullopt},
        {"abc", std::nullopt},
        {"12a", std::nullopt},
        {"1 2", std::nullopt},
        {"--1", std::nullopt},
        {"+-1", std::nullopt},
        {"- 1", std::nullopt},
        {"0x", std::nullopt},
        {"0xg", std::nullopt},
        {"1F", std::nullopt},
        {"１２", std::nullopt}, // full-width digits
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseWholeNumber(QString::fromUtf8(c.text)), c.value);
    }
}

TEST(ModelAccessForm, ManualChannelRulesInOrder)
{
    const QString tokenRule = QStringLiteral("MaxToken 必须是大于 0 的整数");
    const QString timeoutRule = QStringLiteral("第三方 OpenAI 请求超时必须是大于 0 的分钟数");
    const struct {
        const char *maxToken;
        const char *timeout;
        std::optional<QString> error;
    } cases[] = {
        {" 8192 ", " 30 ", std::nullopt},
        {"0x2000", "1", std::nullopt},
        {"", "30", tokenRule},
        {"0", "30", tokenRule},
        {"-1", "30", tokenRule},
        {"1.5", "30", tokenRule},
        {"abc", "30", tokenRule},
        {"8192", "", timeoutRule},
        {"8192", "0", timeoutRule},
        {"8192", "-3", timeoutRule},
        {"8192", "2.5", timeoutRule},
        {"8192", "min", timeoutRule},
        // The token limit is checked first.
        {"0", "0", tokenRule},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.maxToken) + " / " + c.timeout);
        const ManualChannelForm form{.enabled = true,
                                     .url = QStringLiteral("https://llm.example/v1"),
                                     .model = QStringLiteral("m"),
                                     .maxContextTokens = QString::fromUtf8(c.maxToken),
                                     .requestTimeoutMinutes = QString::fromUtf8(c.timeout)};
        const auto checked = form.saveRequest();
        if (c.error) {
            ASSERT_TRUE(std::holds_alternative<FormError>(checked));
            EXPECT_EQ(std::get<FormError>(checked).message, *c.error);
        } else {
            EXPECT_TRUE(std::holds_alternative<CodexMainChannelSaveRequest>(checked));
        }
    }
}

TEST(ModelAccessForm, ManualChannelRequestIsTrimmedAndKeepsAnEmptyKey)
{
    const ManualChannelForm form{.enabled = false,
                                 .url = QStringLiteral("  not checked  "),
                                 .model = QStringLiteral(" gpt "),
                                 .maxContextTokens = QStringLiteral(" 0x10 "),
                                 .requestTimeoutMinutes = QStringLiteral("+45"),
                                 .apiKey = QStringLiteral("   ")};
    const auto request = std::get<CodexMainChannelSaveRequest>(form.saveRequest());
    EXPECT_EQ(request.toJson().dump(),
              R"({"enabled":false,"url":"not checked","model":"gpt",)"
              R"("max_context_tokens":16,"request_timeout_minutes":45,"api_key":""})");
}

TEST(ModelAccessForm, ManualChannelShowsTheStoredConfiguration)
{
    CodexMainChannelConfig config;
    config.enabled = true;
    config.url = QStringLiteral("https://llm.example/v1");
    config.model = QStringLiteral("m");
    config.apiKeyConfigured = true;

    // Unset limits: no token limit until one is typed, the usual timeout.
    const ManualChannelForm unset = ManualChannelForm::fromConfig(config);
    EXPECT_TRUE(unset.enabled);
    EXPECT_EQ(unset.url, config.url);
    EXPECT_EQ(unset.maxContextTokens, QString());
    EXPECT_EQ(unset.requestTimeoutMinutes, u"30");
    EXPECT_EQ(unset.apiKey, QString());
    EXPECT_EQ(std::get<FormError>(unset.saveRequest()).message, QStringLiteral("MaxToken 必须是大于 0 的整数"));

    config.maxContextTokens = 128000;
    config.requestTimeoutMinutes = 12;
    const ManualChannelForm set = ManualChannelForm::fromConfig(config);
    EXPECT_EQ(set.maxContextTokens, u"128000");
    EXPECT_EQ(set.requestTimeoutMinutes, u"12");
}

NewApiRegisterForm filledNewApiForm()
{
    NewApiRegisterForm form = NewApiRegisterForm::initial(defaults);
    form.email = QStringLiteral("  op@example.com ");
    form.password = QStringLiteral("  secret pass  ");
    return form;
}

TEST(ModelAccessForm, NewApiRulesInOrder)
{
    const struct {
        const char *name;
        void (*change)(NewApiRegisterForm &);
        const char *error;
    } cases[] = {
        {"empty e-mail", [](NewApiRegisterForm &f) { f.email = QStringLiteral("  "); }, "NewAPI 邮箱（账号）不能为空"},
        {"e-mail checked before the password",
         [](NewApiRegisterForm &f) {
             f.email.clear();
             f.password.clear();
         },
         "NewAPI 邮箱（账号）不能为空"},
        {"password of spaces", [](NewApiRegisterForm &f) { f.password = QStringLiteral("   "); },
         "NewAPI password is required"},
        {"negative token limit from the backend",
         [](NewApiRegisterForm &f) { f.maxContextTokens = QStringLiteral("-1"); },
         "NewAPI MaxToken must be greater than 0"},
        {"zero timeout", [](NewApiRegisterForm &f) { f.requestTimeoutMinutes = QStringLiteral("0"); },
         "NewAPI timeout minutes must be greater than 0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        NewApiRegisterForm form = filledNewApiForm();
        c.change(form);
        const auto checked = form.registerRequest();
        ASSERT_TRUE(std::holds_alternative<FormError>(checked));
        EXPECT_EQ(std::get<FormError>(checked).message, QString::fromUtf8(c.error));
    }
}

TEST(ModelAccessForm, NewApiRegistrationCarriesTheReferralCodeAndNoVerificationCode)
{
    const auto request = std::get<NewApiRegisterRequest>(filledNewApiForm().registerRequest());
    EXPECT_EQ(request.toJson().dump(),
              R"({"base_url":"https://gateway.example.com","username":"op@example.com","password":"secret pass",)"
              R"("email":"op@example.com","aff_code":"ab12","model":"gpt-5.5","max_context_tokens":300000,)"
              R"("request_timeout_minutes":30})");
}

TEST(ModelAccessForm, NewApiFormFollowsTheReportedAccount)
{
    NewApiConnectionStatus status;
    status.connected = true;
    status.username = QStringLiteral("op");
    status.model = QStringLiteral("deepseek-chat");
    status.maxContextTokens = 64000;
    status.requestTimeoutMinutes = 20;
    status.baseUrl = QStringLiteral("https://other.example.com");

    const NewApiRegisterForm form = NewApiRegisterForm::fromStatus(status, defaults);
    EXPECT_EQ(form.baseUrl, status.baseUrl);
    EXPECT_EQ(form.email, u"op"); // no e-mail: the user name stands in
    EXPECT_EQ(form.model, status.model);
    EXPECT_EQ(form.maxContextTokens, u"64000");
    EXPECT_EQ(form.requestTimeoutMinutes, u"20");
    EXPECT_EQ(form.affCode, defaults.referralCode);
    EXPECT_EQ(form.password, QString());

    // Nothing reported: the defaults stand.
    const NewApiRegisterForm empty = NewApiRegisterForm::fromStatus(NewApiConnectionStatus{}, defaults);
    const NewApiRegisterForm initial = NewApiRegisterForm::initial(defaults);
    EXPECT_EQ(empty.baseUrl, initial.baseUrl);
    EXPECT_EQ(empty.model, initial.model);
    EXPECT_EQ(empty.maxContextTokens, initial.maxContextTokens);
    EXPECT_EQ(empty.requestTimeoutMinutes, initial.requestTimeoutMinutes);
}

TEST(ModelAccessForm, NewApiTabText)
{
    const struct {
        bool connected;
        const char *username;
        const char *email;
        const char *label;
    } cases[] = {
        {true, " op ", "op@example.com", "NewAPI(op)"},
        {true, "", " op@example.com ", "NewAPI(op@example.com)"},
        {true, " ", "", "NewAPI"},
        {false, "op", "op@example.com", "NewAPI"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        NewApiConnectionStatus status;
        status.connected = c.connected;
        status.username = QString::fromUtf8(c.username);
        status.email = QString::fromUtf8(c.email);
        EXPECT_EQ(newApiTabText(status), QString::fromUtf8(c.label));
    }
    EXPECT_EQ(newApiTabText(std::nullopt), u"NewAPI");
}

TEST(NewApiDefaultsTest, EnvironmentOverSettingsOverBuiltIn)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    QSettings settings(directory.filePath(QStringLiteral("maltrove.ini")), QSettings::IniFormat);
    EnvironmentGuard url("MALTROVE_NEWAPI_URL", std::nullopt);
    EnvironmentGuard code("MALTROVE_NEWAPI_REFERRAL_CODE", QByteArray("  "));

    const NewApiDefaults builtIn = NewApiDefaults::read(settings);
    EXPECT_TRUE(builtIn.gatewayUrl.startsWith(u"https://")) << builtIn.gatewayUrl.toStdString();
    EXPECT_EQ(builtIn.referralCode.size(), 4);

    settings.setValue(QStringLiteral("newapi/gateway_url"), QStringLiteral("https://set.example.com"));
    settings.setValue(QStringLiteral("newapi/referral_code"), QStringLiteral("set1"));
    EXPECT_EQ(NewApiDefaults::read(settings).gatewayUrl, u"https://set.example.com");
    EXPECT_EQ(NewApiDefaults::read(settings).referralCode, u"set1");

    qputenv("MALTROVE_NEWAPI_URL", " https://env.example.com ");
    qputenv("MALTROVE_NEWAPI_REFERRAL_CODE", "env1");
    EXPECT_EQ(NewApiDefaults::read(settings).gatewayUrl, u"https://env.example.com");
    EXPECT_EQ(NewApiDefaults::read(settings).referralCode, u"env1");
}

} // namespace
