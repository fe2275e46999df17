/*
 * Decides which notice goes with a pending launch, from the three records it refers to. The action
 * message is worked out first and the opening message gives way to it, so at most one of them is
 * present.
 */
#include "model_access/pending_launch.h"

#include "model_access/model_access_labels.h"

bool PendingLaunchView::newApiIsMainChannel() const
{
    return newApi && newApi->connected && newApi->mainChannelConfigured;
}

bool PendingLaunchView::waitingForNewApiBalance() const
{
    // The main channel check must precede the balance, as it proves that `newApi` holds a value.
    return hasPendingLaunch() && newApiIsMainChannel() && !isUsableBalance(newApi->balance);
}

bool PendingLaunchView::hasUsableNewApiBalance() const
{
    return hasPendingLaunch() && newApiIsMainChannel() && isUsableBalance(newApi->balance);
}

std::optional<QString> PendingLaunchView::userActionMessage() const
{
    if (!hasPendingLaunch())
        return std::nullopt;
    if (waitingForNewApiBalance())
        return QStringLiteral("NewAPI 已接入，请点击上方“余额”进行充值；充值到账后将自动开始当前任务。");
    // A main channel configuration not yet read asks for nothing, so the opening notice shows
    // meanwhile.
    if (mainChannel && !mainChannel->modelAccessConfigured)
        return QStringLiteral("请先完成大模型接入配置；配置保存后将自动开始当前任务。");
    return std::nullopt;
}

std::optional<QString> PendingLaunchView::openingSessionMessage() const
{
    if (!hasPendingLaunch() || userActionMessage())
        return std::nullopt;
    return hasUsableNewApiBalance() ? QStringLiteral("已检测到余额，正在启动任务...")
                                    : QStringLiteral("正在打开会话...");
}
