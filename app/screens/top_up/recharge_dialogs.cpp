/*
 * Supplies the two recharge dialogs as settings for their shared base class, which does the
 * fetching, display and closing. Each run function creates its dialog and hands it over to
 * runRechargeFrameDialog(), which waits for it and deletes it, so the plain `new` needs no owner
 * here.
 */
#include "screens/top_up/recharge_dialogs.h"

GiteeAiRechargeDialog::GiteeAiRechargeDialog(std::shared_ptr<MaltroveApiClient> client, QWidget *parent)
    : RechargeFrameDialog({QStringLiteral("GiteeAI 续期"), &MaltroveApiClient::getGiteeAiRechargeFrame, false,
                           QStringLiteral("GiteeAI 续期页面为空"), QStringLiteral("GiteeAI 续期页面加载失败")},
                          std::move(client), parent)
{
}

// The braces fill Kind by position: title, fetch method, startup script flag, empty text, failure
// text.
NewApiRechargeDialog::NewApiRechargeDialog(std::shared_ptr<MaltroveApiClient> client, QWidget *parent)
    : RechargeFrameDialog({QStringLiteral("NewAPI 充值"), &MaltroveApiClient::getNewApiRechargeFrame, true,
                           QStringLiteral("NewAPI 充值页面为空"), QStringLiteral("NewAPI 充值页面加载失败")},
                          std::move(client), parent)
{
}

QCoro::Task<bool> runGiteeAiRechargeDialog(QWidget *parent, std::shared_ptr<MaltroveApiClient> client)
{
    return runRechargeFrameDialog(new GiteeAiRechargeDialog(std::move(client), parent));
}

QCoro::Task<bool> runNewApiRechargeDialog(QWidget *parent, std::shared_ptr<MaltroveApiClient> client)
{
    return runRechargeFrameDialog(new NewApiRechargeDialog(std::move(client), parent));
}
