#pragma once

#include "api/bootstrap_records.h"
#include "api/model_access_records.h"

#include <QString>

#include <chrono>
#include <optional>

// What the client knows about model access while the backend holds a task that waits for it.
struct PendingLaunchView {
    const std::optional<BootstrapInfo> &bootstrap;
    const std::optional<CodexMainChannelConfig> &mainChannel;
    const std::optional<NewApiConnectionStatus> &newApi;

    bool hasPendingLaunch() const { return bootstrap && bootstrap->pendingLaunch; }
    // A pending launch, NewAPI connected as the main channel, and no usable balance.
    bool waitingForNewApiBalance() const;
    // A pending launch, NewAPI connected as the main channel, and a usable balance.
    bool hasUsableNewApiBalance() const;
    // What the operator must do before the launch can start; none when nothing is missing.
    std::optional<QString> userActionMessage() const;
    // The blocking notice while the launch is about to start; none while the operator must act.
    std::optional<QString> openingSessionMessage() const;

private:
    bool newApiIsMainChannel() const;
};

// How long the client waits between two reads of the bootstrap while a launch is pending: long while the
// operator has to act first, short while the launch is about to start.
struct PendingLaunchPollIntervals {
    std::chrono::milliseconds whileOperatorMustAct{3000};
    std::chrono::milliseconds whileStarting{500};

    std::chrono::milliseconds next(bool operatorMustAct) const
    {
        return operatorMustAct ? whileOperatorMustAct : whileStarting;
    }
};
