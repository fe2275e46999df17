#pragma once

#include "json.h"
#include "options.h"
#include "outcome.h"

#include <cstdint>
#include <string>

namespace devserver {

// How the agent reaches a language model: the main channel (set by hand or through a NewAPI account),
// the NewAPI account and the GiteeAI connection. Not thread-safe: the backend holds it under its lock.
class ModelAccess {
public:
    explicit ModelAccess(const Options &options);

    // Whether executions may start: a main channel that is usable as it stands.
    bool configured() const;
    // Whether a task waiting for model access may start now (with NewAPI also a positive balance).
    bool launchMayStart() const;
    const std::string &model() const { return mMainChannel.model; }

    Json mainChannel() const;
    Outcome saveMainChannel(const Json &body);
    Json newApiConnection() const;
    Outcome registerNewApi(const Json &body);
    // `publicBaseUrl` is where the asking client reaches the server; the top-up view lives under it.
    Json giteeAiConnection(const std::string &publicBaseUrl) const;
    Json giteeAiSubscription() const;

    bool newApiConnected() const { return mNewApi.connected; }
    const std::string &newApiUsername() const { return mNewApi.username; }
    double newApiBalance() const { return mNewApi.balance; }
    bool giteeAiConnected() const { return mGiteeAiConnected; }
    std::int64_t giteeAiExpiresAtUnix() const { return mGiteeAiExpiresAtUnix; }
    // What the top-up pages do: raise the balance, extend the subscription. Answer the new value.
    Outcome topUpNewApi(double amount);
    Outcome renewGiteeAi(int days);

private:
    enum class ChannelSource { none, manual, newApi };
    struct MainChannel {
        ChannelSource source = ChannelSource::none;
        bool enabled = false;
        std::string url;
        std::string model;
        std::int64_t maxContextTokens = 0;
        std::int64_t requestTimeoutMinutes = 0;
        std::string apiKey; // held in memory only; answers say whether one is set, never what it is
    };
    struct NewApiAccount {
        bool connected = false;
        std::string baseUrl;
        std::string username;
        std::string email;
        std::int64_t userId = 0;
        std::string model;
        std::int64_t maxContextTokens = 0;
        std::int64_t requestTimeoutMinutes = 0;
        double balance = 0.0;
        double usedQuota = 0.0;
    };

    MainChannel mMainChannel;
    NewApiAccount mNewApi;
    bool mGiteeAiConnected = false;
    std::int64_t mGiteeAiExpiresAtUnix = 0;
    std::int64_t mNextUserId = 1001;
};

} // namespace devserver
