#pragma once

#include "api/session_summary.h"

#include <QString>

// The short texts that name a session in headers, pickers and lists.

// The title trimmed, or the project folder when the session has no title (or only white space).
QString sessionDisplayTitle(const SessionSummary &session);
bool hasSessionTitle(const SessionSummary &session);
// The project folder, followed by four spaces and the trimmed model when the session names one.
QString sessionProjectAndModelLabel(const SessionSummary &session);
