#pragma once

#include "screens/top_up/recharge_frame_dialog.h"

// "GiteeAI 续期": renews the GiteeAI subscription in the provider's page. The backend's startup script is
// never installed for it.
class GiteeAiRechargeDialog : public RechargeFrameDialog {
    Q_OBJECT

public:
    GiteeAiRechargeDialog(std::shared_ptr<MaltroveApiClient> client, QWidget *parent = nullptr);
};

// "NewAPI 充值": tops up the NewAPI balance in the provider's page, with the backend's startup script.
class NewApiRechargeDialog : public RechargeFrameDialog {
    Q_OBJECT

public:
    NewApiRechargeDialog(std::shared_ptr<MaltroveApiClient> client, QWidget *parent = nullptr);
};

// Open the dialog over `parent` and wait until it closes: true when the page reported a completed purchase.
QCoro::Task<bool> runGiteeAiRechargeDialog(QWidget *parent, std::shared_ptr<MaltroveApiClient> client);
QCoro::Task<bool> runNewApiRechargeDialog(QWidget *parent, std::shared_ptr<MaltroveApiClient> client);
