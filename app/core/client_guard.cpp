/*
 * Remembers the client and alive token found at construction, to tell later whether both still
 * hold.
 */
#include "core/client_guard.h"

#include "core/maltrove_app_state.h"

ClientGuard::ClientGuard(const MaltroveAppState &state)
    : client(state.client),
      mState(&state),
      mAlive(state.aliveToken())
{
}

bool ClientGuard::current() const
{
    // Aliveness is tested first, because mState may dangle once the state is gone.
    return alive() && mState->client == client;
}
