/*
 * Binds an operation to the client signed in when it began, so that later answers can be matched
 * against it.
 */
#include "controller/client_guard.h"

#include "controller/maltrove_app_state.h"

ClientGuard::ClientGuard(const MaltroveAppState &state)
    : client(state.client()),
      mState(&state),
      mAlive(state.aliveToken())
{
}

bool ClientGuard::current() const
{
    // Aliveness is tested first, because mState may be read only while the controller exists.
    return alive() && mState->isSignedInWith(client);
}
