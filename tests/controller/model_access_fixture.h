#pragma once

// The controller's model-access flows against a scripted backend over real HTTP, with screens that only
// record what the controller asks of them.

#include "controller/maltrove_app_state.h"
#include "core/callback_awaiter.h"

#include "controller_backends.h"
#include "run_task.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace modelaccesstest {

using namespace std::chrono_literals;

// Records the dialogs opened and the messages shown; each dialog stays open until the test closes it.
class FakeScreens : public ControllerScreens {
public:
    bool canOpen = true;
    // "model access", "GiteeAI top-up", "NewAPI top-up", in opening order.
    std::vector<std::string> opened;
    std::vector<ModelAccessInitialTab> modelAccessTabs;
    std::vector<std::pair<QString, std::chrono::milliseconds>> messages;

    bool canOpenDialogs() const override { return canOpen; }
    QCoro::Task<bool> runModelAccessDialog(std::shared_ptr<MaltroveApiClient>, ModelAccessInitialTab tab) override
    {
        modelAccessTabs.push_back(tab);
        return openUntilClosed("model access");
    }
    QCoro::Task<bool> runGiteeAiRechargeDialog(std::shared_ptr<MaltroveApiClient>) override
    {
        return openUntilClosed("GiteeAI top-up");
    }
    QCoro::Task<bool> runNewApiRechargeDialog(std::shared_ptr<MaltroveApiClient>) override
    {
        return openUntilClosed("NewAPI top-up");
    }
    void afterNextFrame(std::function<void()> action) override { mFrameActions.push_back(std::move(action)); }
    void showTransientMessage(const QString &text, std::chrono::milliseconds duration) override
    {
        messages.emplace_back(text, duration);
    }

    bool dialogOpen() const { return static_cast<bool>(mClose); }
    // Closes the open dialog with `result` (true: saved, or a purchase completed).
    void closeDialog(bool result)
    {
        ASSERT_TRUE(mClose) << "no dialog is open";
        std::exchange(mClose, nullptr)(result);
    }
    std::size_t framesAwaited() const { return mFrameActions.size(); }
    // Runs what waits for the next frame.
    void drawFrame()
    {
        for (const auto &action : std::exchange(mFrameActions, {}))
            action();
    }

private:
    QCoro::Task<bool> openUntilClosed(std::string kind)
    {
        opened.push_back(std::move(kind));
        // Built apart from the co_await: g++ 12 mishandles a lambda temporary inside one.
        auto closing = awaitCallback<bool>([this](auto resume) { mClose = std::move(resume); });
        co_return co_await closing;
    }

    std::function<void(bool)> mClose;
    std::vector<std::function<void()>> mFrameActions;
};

// The model-access answers of a scripted backend, read from what the test has set when a request arrives.
// Sessions come from the controller tests' scripted backend, which also answers their events and streams.
class ModelAccessBackend {
public:
    ModelAccessBackend();

    void setPendingLaunch(std::optional<std::string> launchRequestId);
    // The bootstrap's sessions (each also answered by `sessions`).
    void setBootstrapSessions(std::vector<Json> sessions);
    void setModelAccessConfigured(bool configured);
    // NewAPI connected as the main channel with `balance` (a JSON number, or anything else for none).
    void setNewApi(bool connected, Json balance);
    void setGiteeAiConnected(bool connected);

    // Answers for `path` from now on: refused by the backend (502, "上游不可用"), or not JSON at all.
    enum class Failure { refused, garbled };
    void fail(const std::string &path, std::optional<Failure> failure);
    // NewAPI status answers wait for `latch` from now on; none answers at once again.
    void holdNewApiAnswers(std::shared_ptr<testsupport::Latch> latch);

    // Requested paths in arrival order, and how many went to one path.
    std::vector<std::string> requestedPaths() const;
    std::size_t requestsTo(const std::string &path) const;

    // Signs `state` in here.
    void signIn(MaltroveAppState &state);

    static inline const std::string bootstrapPath = "/api/v1/bootstrap";
    static inline const std::string mainChannelPath = "/api/v1/codex-main-channel";
    static inline const std::string newApiPath = "/api/v1/newapi/connection";
    static inline const std::string giteeAiPath = "/api/v1/giteeai/connection";
    static inline const std::string subscriptionPath = "/api/v1/giteeai/subscription";

private:
    Json bootstrapJson() const;
    // `data` in an envelope, unless the test made `path` fail.
    testsupport::ScriptedResponse answer(const std::string &path, const Json &data) const;

    mutable std::mutex mMutex;
    std::optional<std::string> mLaunchRequestId;
    std::vector<Json> mBootstrapSessions;
    bool mModelAccessConfigured = true;
    bool mNewApiConnected = false;
    Json mNewApiBalance = 0;
    bool mGiteeAiConnected = false;
    std::map<std::string, Failure> mFailures;
    std::shared_ptr<testsupport::Latch> mNewApiLatch;

public:
    // Declared last: its server stops before the state above goes.
    controllertest::ScriptedBackend sessions;
};

// 2026-05-31 10:00:00 UTC in seconds: the GiteeAI subscription's expiry.
inline constexpr qint64 subscriptionExpiry = 1780221600;

} // namespace modelaccesstest
