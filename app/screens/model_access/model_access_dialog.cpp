/*
 * Runs two independent tabs from one state record: handlers and coroutines change mState, then
 * call render(), which brings tabs and buttons in line with it. The constructor builds the
 * widgets, renders once and starts both loads; the action buttons start the save or the
 * registration. Each of these four coroutines takes a lifetime token and its own client pointer
 * before it waits, and tests the token before it touches the dialog again. Success closes through
 * accept(), failure puts a message in the tab's error and leaves the dialog open. Both ways of
 * closing pass through done(), which ends the lifetime.
 */
#include "screens/model_access/model_access_dialog.h"

#include "api/api_failures.h"
#include "core/detached_task.h"
#include "screens/busy_button.h"
#include "screens/model_access/manual_channel_tab.h"
#include "screens/model_access/new_api_tab.h"
#include "theme/maltrove_style.h"
#include "theme/material_icons.h"
#include "widgets/dialog_frame.h"
#include "widgets/divider.h"
#include "widgets/window_modal_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include <variant>

namespace {

const QString privacyNotice =
    QStringLiteral("（大模型会读你的代码，也就是你的部分代码会传到大模型厂商，这是所有AI开发都存在的情况，请知悉！"
                   "如果你们源代码需要绝对安全，请接入自己本地的大模型，而不是其他线上的大模型）");

} // namespace

// mNewApiForm is built from the member mNewApiDefaults, because the parameter has been moved from
// by then. This relies on the header declaring mNewApiDefaults before mNewApiForm, as members are
// initialized in declaration order.
ModelAccessDialog::ModelAccessDialog(std::shared_ptr<MaltroveApiClient> client, ModelAccessInitialTab initialTab,
                                     NewApiDefaults newApiDefaults, QWidget *parent)
    : QDialog(parent),
      mClient(std::move(client)),
      mNewApiDefaults(std::move(newApiDefaults)),
      mNewApiForm(NewApiRegisterForm::initial(mNewApiDefaults))
{
    setWindowTitle(QStringLiteral("大模型接入"));

    // Tabs over the full width with a divider under them, the pages below.
    mTabArea = new QWidget(this);
    mTabArea->setFixedSize(largeDialogContentSize(parent));
    mTabBar = new QTabBar(mTabArea);
    mTabBar->setExpanding(true);
    mTabBar->setDrawBase(false);
    // Tabs and pages must be added in the same order (NewAPI 0, OpenAI 1): the tab bar's index is
    // used directly as the page index.
    mTabBar->addTab(newApiTabText(std::nullopt));
    mTabBar->addTab(QStringLiteral("OpenAI"));
    mTabPages = new QStackedWidget(mTabArea);
    mNewApiTab = new NewApiTab(mTabPages);
    mManualTab = new ManualChannelTab(mTabPages);
    mTabPages->addWidget(mNewApiTab);
    mTabPages->addWidget(mManualTab);
    auto *tabLayout = new QVBoxLayout(mTabArea);
    tabLayout->setContentsMargins(0, 0, 0, 0);
    tabLayout->setSpacing(0);
    tabLayout->addWidget(mTabBar);
    tabLayout->addWidget(new Divider(mTabArea));
    tabLayout->addWidget(mTabPages, 1);
    // The first tab is chosen before currentChanged is connected. The handler calls render(),
    // which uses the action buttons, and they do not exist yet; so the page is switched by hand
    // here.
    mTabBar->setCurrentIndex(modelAccessTabIndex(initialTab));
    mTabPages->setCurrentIndex(mTabBar->currentIndex());
    connect(mTabBar, &QTabBar::currentChanged, this, [this](int index) {
        mTabPages->setCurrentIndex(index);
        // The action buttons follow the tab.
        render();
    });
    // The defaults fill the fields until the load answers, and remain if it fails.
    mNewApiTab->showForm(mNewApiForm);

    mCloseButton = new QPushButton(QStringLiteral("关闭"), this);
    // With auto-default on, this button would take over Enter whenever it has the focus.
    mCloseButton->setAutoDefault(false);
    // reject() is virtual, so this reaches the override below and its check for running
    // operations.
    connect(mCloseButton, &QPushButton::clicked, this, &QDialog::reject);
    mRegisterButton = new BusyButton(materialIcon(QStringLiteral("person_add"), &m3::ColorScheme::onPrimary),
                                     QStringLiteral("注册并配置"), this);
    setButtonVariant(mRegisterButton, ButtonVariant::filled);
    connect(mRegisterButton, &QPushButton::clicked, this, [this] { startDetached(registerAndConfigureNewApi()); });
    mSaveButton =
        new BusyButton(materialIcon(QStringLiteral("save"), &m3::ColorScheme::onPrimary), QStringLiteral("保存"), this);
    setButtonVariant(mSaveButton, ButtonVariant::filled);
    connect(mSaveButton, &QPushButton::clicked, this, [this] { startDetached(saveManualConfig()); });
    layOutDialog(this, buildModelAccessTitle(), mTabArea, {mCloseButton, mRegisterButton, mSaveButton});

    // Both loading flags start out true, so this first pass shows the progress pages. It must come
    // after all widgets are built and before the loads, which call render() themselves when they
    // finish.
    render();
    // Both tabs load at the same time; each shows its own progress until its answer is in.
    startDetached(loadNewApiConnection());
    startDetached(loadManualConfig());
}

QWidget *ModelAccessDialog::buildModelAccessTitle()
{
    auto *title = new QWidget(this);
    auto *row = new QHBoxLayout(title);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *heading = new QLabel(QStringLiteral("大模型接入"), title);
    setTextStyle(heading, TextStyleRole::headlineSmall);
    row->addWidget(heading, 0, Qt::AlignTop);
    auto *notice = new QLabel(title);
    setTextStyle(notice, TextStyleRole::bodySmall);
    setTextColorRole(notice, TextColorRole::onSurfaceVariant);
    notice->setWordWrap(true);
    notice->setTextFormat(Qt::RichText);
    // Rich text is needed for the line height; escaping keeps characters of the notice from being
    // read as markup.
    notice->setText(QStringLiteral("<div style=\"line-height:125%\">%1</div>").arg(privacyNotice.toHtmlEscaped()));
    row->addWidget(notice, 1, Qt::AlignVCenter);
    return title;
}

void ModelAccessDialog::done(int result)
{
    // Comes first so that a coroutine still waiting finds its token ended and returns without
    // touching the tabs or closing the dialog again.
    mLifetime.end();
    // Secrets typed here leave with the dialog.
    mNewApiTab->clearSecrets();
    mManualTab->clearSecrets();
    QDialog::done(result);
}

void ModelAccessDialog::reject()
{
    // Only a save or registration holds the dialog open; a load may be abandoned. The check sits
    // here and not in done(), because a successful operation calls accept() while its busy flag is
    // still set.
    if (mState.operationRunning())
        return;
    QDialog::reject();
}

QCoro::Task<> ModelAccessDialog::loadManualConfig()
{
    // Token and client are locals of the coroutine, so they outlast the wait even if the dialog
    // does not. Until the token is tested below, nothing may use a member.
    const AliveToken open = mLifetime.token();
    const std::shared_ptr<MaltroveApiClient> client = mClient;
    std::optional<CodexMainChannelConfig> config;
    std::optional<QString> failure;
    try {
        config = co_await client->getCodexMainChannel();
    } catch (const MaltroveApiException &error) {
        failure = error.message;
    } catch (...) {
        failure = QStringLiteral("Codex 主通道配置加载失败");
    }
    if (!open)
        co_return;
    // After a failed load the fields stay empty and usable.
    if (config)
        applyConfig(*config);
    mState.loadingManualConfig = false;
    // Empty after a successful load, which also takes away an earlier message.
    mState.manualError = failure;
    render();
}

QCoro::Task<> ModelAccessDialog::loadNewApiConnection()
{
    const AliveToken open = mLifetime.token();
    const std::shared_ptr<MaltroveApiClient> client = mClient;
    std::optional<NewApiConnectionStatus> status;
    std::optional<QString> failure;
    try {
        status = co_await client->getNewApiConnection();
    } catch (const MaltroveApiException &error) {
        failure = error.message;
    } catch (...) {
        failure = QStringLiteral("NewAPI status load failed");
    }
    if (!open)
        co_return;
    // After a failed load the defaults stay in the fields.
    if (status)
        applyNewApiConnection(*status);
    // Moved only after applyNewApiConnection() has read it. A failed load stores an empty status,
    // so the tab text and intro treat the connection as unknown.
    mState.newApiStatus = std::move(status);
    mState.loadingNewApiConnection = false;
    mState.newApiError = failure;
    render();
}

void ModelAccessDialog::applyConfig(const CodexMainChannelConfig &config)
{
    mState.apiKeyConfigured = config.apiKeyConfigured;
    mManualTab->showForm(ManualChannelForm::fromConfig(config));
}

void ModelAccessDialog::applyNewApiConnection(const NewApiConnectionStatus &status)
{
    // Kept as a member and not just shown, since a registration starts from its values that have
    // no field.
    mNewApiForm = NewApiRegisterForm::fromStatus(status, mNewApiDefaults);
    mNewApiTab->showForm(mNewApiForm);
}

QCoro::Task<> ModelAccessDialog::saveManualConfig()
{
    // The button is disabled in these states, but the method is public and can be called without
    // it.
    if (mState.loadingManualConfig || mState.savingManualConfig)
        co_return;
    // Checked before the busy flag is set, so an invalid form shows its message and leaves the tab
    // editable, with no request sent.
    const std::variant<CodexMainChannelSaveRequest, FormError> checked = mManualTab->form().saveRequest();
    if (const auto *invalid = std::get_if<FormError>(&checked)) {
        mState.manualError = invalid->message;
        render();
        co_return;
    }
    // Rendered before the wait, so that the fields are locked and a second click is impossible
    // while the request runs.
    mState.savingManualConfig = true;
    mState.manualError.reset();
    render();

    const AliveToken open = mLifetime.token();
    const std::shared_ptr<MaltroveApiClient> client = mClient;
    std::optional<QString> failure;
    try {
        co_await client->saveCodexMainChannel(std::get<CodexMainChannelSaveRequest>(checked));
    } catch (const MaltroveApiException &error) {
        failure = error.message;
    } catch (...) {
        failure = QStringLiteral("Codex 主通道配置保存失败");
    }
    if (!open)
        co_return;
    // The busy flag is left set on success: the dialog is closing, and clearing it would only
    // unlock the form again for a moment.
    if (!failure) {
        accept();
        co_return;
    }
    mState.savingManualConfig = false;
    mState.manualError = failure;
    render();
}

QCoro::Task<> ModelAccessDialog::registerAndConfigureNewApi()
{
    if (mState.loadingNewApiConnection || mState.registeringNewApi)
        co_return;
    // Works on a copy: the values without a field come from mNewApiForm, the visible ones from the
    // tab. A failed attempt thus leaves mNewApiForm as loaded, while the fields keep what was
    // typed.
    NewApiRegisterForm form = mNewApiForm;
    mNewApiTab->readForm(form);
    const std::variant<NewApiRegisterRequest, FormError> checked = form.registerRequest();
    if (const auto *invalid = std::get_if<FormError>(&checked)) {
        mState.newApiError = invalid->message;
        render();
        co_return;
    }
    mState.registeringNewApi = true;
    mState.newApiError.reset();
    render();

    const AliveToken open = mLifetime.token();
    const std::shared_ptr<MaltroveApiClient> client = mClient;
    std::optional<QString> failure;
    try {
        // The answer is checked when it is read; what it says is read back by the caller once the dialog closed.
        co_await client->registerAndConfigureNewApi(std::get<NewApiRegisterRequest>(checked));
    } catch (const MaltroveApiException &error) {
        failure = error.message;
    } catch (...) {
        failure = QStringLiteral("NewAPI register failed");
    }
    if (!open)
        co_return;
    if (!failure) {
        accept();
        co_return;
    }
    mState.registeringNewApi = false;
    mState.newApiError = failure;
    render();
}

// Derives everything from mState and the current page, so it may be called after any change and as
// often as needed. It never writes the input fields.
void ModelAccessDialog::render()
{
    mTabBar->setTabText(mTabPages->indexOf(mNewApiTab), newApiTabText(mState.newApiStatus));
    mNewApiTab->render(mState);
    mManualTab->render(mState);
    mCloseButton->setEnabled(!mState.operationRunning());

    // Exactly one action button is shown and made the default, so Enter runs the action of the tab
    // in view. Each button's busy and enabled state follows its own tab's flags: with the NewAPI
    // status loaded but the manual configuration still loading, registering is possible and saving
    // is not.
    const bool onNewApiTab = mTabPages->currentWidget() == mNewApiTab;
    mRegisterButton->setVisible(onNewApiTab);
    mRegisterButton->setBusy(mState.registeringNewApi);
    mRegisterButton->setEnabled(!mState.loadingNewApiConnection && !mState.registeringNewApi);
    mRegisterButton->setDefault(onNewApiTab);
    mSaveButton->setVisible(!onNewApiTab);
    mSaveButton->setBusy(mState.savingManualConfig);
    mSaveButton->setEnabled(!mState.loadingManualConfig && !mState.savingManualConfig);
    mSaveButton->setDefault(!onNewApiTab);
}

QCoro::Task<bool> runModelAccessDialog(QWidget *parent, std::shared_ptr<MaltroveApiClient> client,
                                       ModelAccessInitialTab initialTab, NewApiDefaults newApiDefaults)
{
    auto *dialog = new ModelAccessDialog(std::move(client), initialTab, std::move(newApiDefaults), parent);
    // co_await binds tighter than ==, so the dialog's result is compared, not the task.
    co_return co_await runWindowModal(dialog) == QDialog::Accepted;
}
