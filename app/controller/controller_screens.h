#pragma once

#include "api/maltrove_api_client.h"
#include "model_access/model_access_labels.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

// What the controller asks of the screens: the model-access and top-up dialogs, an action after the next
// frame, and a transient message. The application shell implements it over its window; the controller
// depends on this interface only, so that it is tested without widgets.
class ControllerScreens {
public:
    virtual ~ControllerScreens() = default;

    // There is a window to open a dialog over.
    virtual bool canOpenDialogs() const = 0;
    // Each opens its dialog modally for `client` and completes when it closes: true when the operator saved
    // the configuration, or when the provider's page reported a completed purchase.
    virtual QCoro::Task<bool> runModelAccessDialog(std::shared_ptr<MaltroveApiClient> client,
                                                   ModelAccessInitialTab initialTab) = 0;
    virtual QCoro::Task<bool> runGiteeAiRechargeDialog(std::shared_ptr<MaltroveApiClient> client) = 0;
    virtual QCoro::Task<bool> runNewApiRechargeDialog(std::shared_ptr<MaltroveApiClient> client) = 0;

    // Runs `action` once, after the screens have shown the state of this moment.
    virtual void afterNextFrame(std::function<void()> action) = 0;
    // Shows `text` for `duration`, where the window can show it.
    virtual void showTransientMessage(const QString &text, std::chrono::milliseconds duration) = 0;
};
