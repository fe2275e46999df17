#pragma once

#include <QLoggingCategory>

// The program's log categories. Information and above is on by default; QT_LOGGING_RULES (for example
// "maltrove.*.debug=true") turns on more. Nothing logged holds the admin key or what the user wrote.
Q_DECLARE_LOGGING_CATEGORY(lcApp) // maltrove.app: start-up, failures nobody handled
Q_DECLARE_LOGGING_CATEGORY(lcApi) // maltrove.api: requests and what went wrong with them
Q_DECLARE_LOGGING_CATEGORY(lcStream) // maltrove.stream: event streams, the watchdog, catch-ups
Q_DECLARE_LOGGING_CATEGORY(lcController) // maltrove.controller: sign-in, sessions, prompts
