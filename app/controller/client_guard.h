#pragma once

#include "api/maltrove_api_client.h"
#include "core/lifetime.h"

#include <memory>

class MaltroveAppState;

// Taken by an operation before its first wait: remembers the signed-in client (and keeps it alive while
// its requests run) and tells, after each wait, whether the controller is still alive and still signed
// in with that same client. Answers for an earlier sign-in are dropped.
class ClientGuard {
public:
    explicit ClientGuard(const MaltroveAppState &state);

    // The controller is still alive; check this before touching it.
    bool alive() const { return static_cast<bool>(mAlive); }
    // Alive and still signed in with `client`, which has not been closed.
    bool current() const;

    const std::shared_ptr<MaltroveApiClient> client;

private:
    const MaltroveAppState *mState;
    AliveToken mAlive;
};
