#include "model_access/model_access_labels.h"
#include "model_access/pending_launch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

NewApiConnectionStatus newApiWith(std::optional<double> balance, bool connected = true, bool mainChannel = true)
{
    NewApiConnectionStatus status;
    status.connected = connected;
    status.mainChannelConfigured = mainChannel;
    status.balance = balance;
    return status;
}

TEST(ModelAccessLabels, BalanceButton)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const struct {
        std::optional<double> balance;
        const char *label;
    } cases[] = {
        {12.5, "余额 12.5"},       {3, "余额 3"},    {100, "余额 100"},     {0.456, "余额 0.46"},
        {10.05, "余额 10.05"},     {0, "余额 0"},    {-2.5, "余额 -2.5"},   {1000.004, "余额 1000"},
        {std::nullopt, "余额 --"}, {nan, "余额 --"}, {infinity, "余额 --"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(newApiBalanceButtonLabel(newApiWith(c.balance)), QString::fromUtf8(c.label));
    }
    EXPECT_EQ(newApiBalanceButtonLabel(std::nullopt), QStringLiteral("余额 --"));
}

TEST(ModelAccessLabels, RenewalButtonAndExpiryInAFixedZone)
{
    const QTimeZone shanghai("Asia/Shanghai");
    ASSERT_TRUE(shanghai.isValid());
    // 2026-05-31 10:00:00 UTC, 18:00 in Shanghai: the same instant in seconds and in milliseconds.
    const qint64 seconds = 1780221600;
    EXPECT_EQ(formatGiteeAiExpiry(seconds, shanghai), QStringLiteral("05-31 18:00"));
    EXPECT_EQ(formatGiteeAiExpiry(seconds * 1000, shanghai), QStringLiteral("05-31 18:00"));
    EXPECT_EQ(formatGiteeAiExpiry(0, shanghai), std::nullopt);
    EXPECT_EQ(formatGiteeAiExpiry(-5, shanghai), std::nullopt);
    EXPECT_EQ(formatGiteeAiExpiry(std::numeric_limits<qint64>::max(), shanghai), std::nullopt);

    EXPECT_EQ(giteeAiRenewalButtonLabel(std::nullopt), QStringLiteral("续期"));
    EXPECT_EQ(giteeAiRenewalButtonLabel(GiteeAiSubscriptionInfo{.usageExpiredAt = 0}), QStringLiteral("续期"));
    const QString label = giteeAiRenewalButtonLabel(GiteeAiSubscriptionInfo{.usageExpiredAt = seconds});
    EXPECT_EQ(label, QStringLiteral("续期 (%1)").arg(*formatGiteeAiExpiry(seconds)));
}

TEST(ModelAccessLabels, TabIndexes)
{
    EXPECT_EQ(modelAccessTabIndex(ModelAccessInitialTab::newApi), 0);
    EXPECT_EQ(modelAccessTabIndex(ModelAccessInitialTab::giteeAi), 0);
    EXPECT_EQ(modelAccessTabIndex(ModelAccessInitialTab::manual), 1);
}

TEST(PendingLaunch, MessagesFollowWhatTheLaunchWaitsFor)
{
    const char *topUp = "NewAPI 已接入，请点击上方“余额”进行充值；充值到账后将自动开始当前任务。";
    const char *setUp = "请先完成大模型接入配置；配置保存后将自动开始当前任务。";
    const char *starting = "已检测到余额，正在启动任务...";
    const char *opening = "正在打开会话...";
    const struct {
        const char *name;
        bool pending;
        std::optional<bool> configured; // the main channel's model access; none when not read
        std::optional<NewApiConnectionStatus> newApi;
        const char *banner;
        const char *overlay;
    } cases[] = {
        {"no launch", false, false, newApiWith(0), nullptr, nullptr},
        {"NewAPI without balance", true, true, newApiWith(0), topUp, nullptr},
        {"NewAPI balance not finite", true, true, newApiWith(std::numeric_limits<double>::infinity()), topUp, nullptr},
        {"NewAPI balance absent, channel unconfigured", true, false, newApiWith(std::nullopt), topUp, nullptr},
        {"channel not configured", true, false, std::nullopt, setUp, nullptr},
        {"NewAPI not the main channel", true, false, newApiWith(0, true, false), setUp, nullptr},
        {"NewAPI with balance", true, true, newApiWith(3), nullptr, starting},
        {"configured otherwise", true, true, std::nullopt, nullptr, opening},
        {"main channel not read", true, std::nullopt, newApiWith(0, false), nullptr, opening},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<BootstrapInfo> bootstrap = BootstrapInfo{};
        if (c.pending)
            bootstrap->pendingLaunch = PendingLaunchSummary{.launchRequestId = QStringLiteral("l1")};
        std::optional<CodexMainChannelConfig> mainChannel;
        if (c.configured)
            mainChannel = CodexMainChannelConfig{.modelAccessConfigured = *c.configured};
        const PendingLaunchView view{bootstrap, mainChannel, c.newApi};
        const auto text = [](const char *value) {
            return value ? std::optional<QString>(QString::fromUtf8(value)) : std::nullopt;
        };
        EXPECT_EQ(view.userActionMessage(), text(c.banner));
        EXPECT_EQ(view.openingSessionMessage(), text(c.overlay));
        EXPECT_EQ(view.waitingForNewApiBalance(), c.banner == topUp);
        EXPECT_EQ(view.hasUsableNewApiBalance(), c.overlay == starting);
    }
}

} // namespace
