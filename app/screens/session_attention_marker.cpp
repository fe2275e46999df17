/*
 * Turns a session's attention state into the dot's look: setAttention maps the state to a tone
 * through toneOf and hands it, with the state's label, to StatusDot::setStatus in one call.
 */
#include "screens/session_attention_marker.h"

namespace {

StatusDot::Tone toneOf(SessionAttentionState state)
{
    switch (state) {
    case SessionAttentionState::idle:
        return StatusDot::Tone::quiet;
    case SessionAttentionState::running:
        return StatusDot::Tone::active;
    case SessionAttentionState::finishedUnseen:
        return StatusDot::Tone::positive;
    case SessionAttentionState::failed:
        return StatusDot::Tone::error;
    case SessionAttentionState::stalled:
        return StatusDot::Tone::warning;
    case SessionAttentionState::stopped:
        return StatusDot::Tone::neutral;
    }
    // Reached when the value matches none of the cases, so such a state shows as quiet.
    return StatusDot::Tone::quiet;
}

} // namespace

void SessionAttentionMarker::setAttention(SessionAttention attention)
{
    setStatus(toneOf(attention.state), sessionAttentionLabel(attention.state));
}
