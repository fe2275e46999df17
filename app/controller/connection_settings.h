#pragma once

#include "api/api_client_limits.h"
#include "controller/session_stream_watchdog.h"

// How the controller deals with a backend that stops answering; tests shorten the times.
struct ConnectionSettings {
    // Time-outs and size limits of every client signed in with from now on.
    ApiClientLimits client;
    // When a silent stream is checked, and how repairs back off.
    StreamWatchdogTimings watchdog;
    // A prompt post that got no answer (the backend may or may not have taken it) is posted again with the
    // same request id, which the backend answers with its first answer, up to this many posts in all. The
    // waits between them are the watchdog's back-off delays.
    int promptPostAttempts = 3;
};
