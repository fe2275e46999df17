#pragma once

#include "api/maltrove_api_client.h"
#include "core/lifetime.h"
#include "model_access/model_access_form.h"
#include "model_access/model_access_labels.h"
#include "model_access/newapi_defaults.h"
#include "screens/model_access/model_access_dialog_state.h"

#include <QDialog>

#include <qcoro/qcorotask.h>

#include <memory>

class BusyButton;
class ManualChannelTab;
class NewApiTab;
class QPushButton;
class QStackedWidget;
class QTabBar;

// "大模型接入": sets up how the backend's agent reaches a large language model, either by registering a
// NewAPI account (first tab) or by configuring the main channel by hand ("OpenAI" tab). Both tabs load at
// once when it opens. It closes with Accepted after a successful registration or save, and with Rejected
// through "关闭" or Escape, which do nothing while a registration or save runs.
class ModelAccessDialog : public QDialog {
    Q_OBJECT

public:
    ModelAccessDialog(std::shared_ptr<MaltroveApiClient> client, ModelAccessInitialTab initialTab,
                      NewApiDefaults newApiDefaults, QWidget *parent = nullptr);

    const ModelAccessDialogState &state() const { return mState; }

    // "保存" of the OpenAI tab.
    QCoro::Task<> saveManualConfig();
    // "注册并配置" of the NewAPI tab.
    QCoro::Task<> registerAndConfigureNewApi();

    QTabBar *tabBar() const { return mTabBar; }
    // The tab bar and the tab pages: the dialog's content area.
    QWidget *tabArea() const { return mTabArea; }
    NewApiTab *newApiTab() const { return mNewApiTab; }
    ManualChannelTab *manualTab() const { return mManualTab; }
    QPushButton *closeButton() const { return mCloseButton; }
    BusyButton *registerButton() const { return mRegisterButton; }
    BusyButton *saveButton() const { return mSaveButton; }

    void done(int result) override;
    void reject() override;

private:
    QWidget *buildModelAccessTitle();
    QCoro::Task<> loadManualConfig();
    QCoro::Task<> loadNewApiConnection();
    void applyConfig(const CodexMainChannelConfig &config);
    void applyNewApiConnection(const NewApiConnectionStatus &status);
    void render();

    const std::shared_ptr<MaltroveApiClient> mClient;
    const NewApiDefaults mNewApiDefaults;
    ModelAccessDialogState mState;
    // The registration's values the form does not show (referral code, token limit, timeout).
    NewApiRegisterForm mNewApiForm;

    QWidget *mTabArea;
    QTabBar *mTabBar;
    QStackedWidget *mTabPages;
    NewApiTab *mNewApiTab;
    ManualChannelTab *mManualTab;
    QPushButton *mCloseButton;
    BusyButton *mRegisterButton;
    BusyButton *mSaveButton;
    // Ends when the dialog closes: steps after a wait run only while it is open.
    Lifetime mLifetime;
};

// Opens the dialog over `parent` and waits until it closes: true after a successful registration or save.
QCoro::Task<bool> runModelAccessDialog(QWidget *parent, std::shared_ptr<MaltroveApiClient> client,
                                       ModelAccessInitialTab initialTab, NewApiDefaults newApiDefaults);
