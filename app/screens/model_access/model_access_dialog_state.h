#pragma once

#include "api/model_access_records.h"

#include <QString>

#include <optional>

// What the model access dialog shows besides its fields. The two tabs' loads, busy flags and errors are
// independent: a failure in one tab never blocks the other.
struct ModelAccessDialogState {
    // OpenAI tab (the manually configured main channel).
    bool apiKeyConfigured = false; // the backend already holds a key
    bool loadingManualConfig = true;
    bool savingManualConfig = false;
    std::optional<QString> manualError;

    // NewAPI tab.
    std::optional<NewApiConnectionStatus> newApiStatus;
    bool loadingNewApiConnection = true;
    bool registeringNewApi = false;
    std::optional<QString> newApiError;

    // The dialog must stay open: closing it would hide the outcome of what runs.
    bool operationRunning() const { return savingManualConfig || registeringNewApi; }
};
