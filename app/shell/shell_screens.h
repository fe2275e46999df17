#pragma once

#include "controller/controller_screens.h"
#include "model_access/newapi_defaults.h"

#include <QPointer>
#include <QWidget>

class SnackBar;

// The controller's screens over the application's root widget: the provider dialogs open window-modal over
// it, transient messages show as a snack bar at its foot, and the next frame is the event-loop turn after
// the rebuild the controller has requested, once the root has laid itself out.
class ShellScreens : public ControllerScreens {
public:
    ShellScreens(QWidget *root, NewApiDefaults newApiDefaults);

    bool canOpenDialogs() const override;
    QCoro::Task<bool> runModelAccessDialog(std::shared_ptr<MaltroveApiClient> client,
                                           ModelAccessInitialTab initialTab) override;
    QCoro::Task<bool> runGiteeAiRechargeDialog(std::shared_ptr<MaltroveApiClient> client) override;
    QCoro::Task<bool> runNewApiRechargeDialog(std::shared_ptr<MaltroveApiClient> client) override;
    void afterNextFrame(std::function<void()> action) override;
    void showTransientMessage(const QString &text, std::chrono::milliseconds duration) override;

private:
    QPointer<QWidget> mRoot;
    QPointer<SnackBar> mSnackBar;
    const NewApiDefaults mNewApiDefaults;
};
