#include "shell/shell_screens.h"

#include "screens/model_access/model_access_dialog.h"
#include "screens/top_up/recharge_dialogs.h"
#include "widgets/snack_bar.h"

#include <QCoreApplication>
#include <QEvent>

ShellScreens::ShellScreens(QWidget *root, NewApiDefaults newApiDefaults)
    : mRoot(root),
      mSnackBar(new SnackBar(root)),
      mNewApiDefaults(std::move(newApiDefaults))
{
}

bool ShellScreens::canOpenDialogs() const
{
    return !mRoot.isNull();
}

// Each dialog is opened over the root as it is now: a root that has gone opens nothing.

QCoro::Task<bool> ShellScreens::runModelAccessDialog(std::shared_ptr<MaltroveApiClient> client,
                                                     ModelAccessInitialTab initialTab)
{
    if (!mRoot)
        co_return false;
    co_return co_await ::runModelAccessDialog(mRoot, std::move(client), initialTab, mNewApiDefaults);
}

QCoro::Task<bool> ShellScreens::runGiteeAiRechargeDialog(std::shared_ptr<MaltroveApiClient> client)
{
    if (!mRoot)
        co_return false;
    co_return co_await ::runGiteeAiRechargeDialog(mRoot, std::move(client));
}

QCoro::Task<bool> ShellScreens::runNewApiRechargeDialog(std::shared_ptr<MaltroveApiClient> client)
{
    if (!mRoot)
        co_return false;
    co_return co_await ::runNewApiRechargeDialog(mRoot, std::move(client));
}

void ShellScreens::afterNextFrame(std::function<void()> action)
{
    if (!mRoot)
        return;
    // Posted after the controller's coalesced rebuild, so it runs once the screens show the new state.
    QMetaObject::invokeMethod(
        mRoot,
        [action = std::move(action)] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            action();
        },
        Qt::QueuedConnection);
}

void ShellScreens::showTransientMessage(const QString &text, std::chrono::milliseconds duration)
{
    if (mSnackBar)
        mSnackBar->showMessage(text, duration);
}
