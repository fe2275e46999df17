#pragma once

#include "api/session_summary.h"
#include "session/session_attention.h"

// Tells the operator, outside the window, that a session needs them. The shell implements it over the
// platform's notification service; a click on a notification comes back to the shell, which brings the
// window forward and asks the controller to show the session.
class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;

    // `state` is what the session needs: finishedUnseen, failed or stalled.
    virtual void notify(const SessionSummary &session, SessionAttentionState state) = 0;
};
