#pragma once

#include "api/session_summary.h"

#include <QString>
#include <QTimeZone>

// The short texts that name a session in headers, pickers and lists.

// The title trimmed, or the project folder when the session has no title (or only white space).
QString sessionDisplayTitle(const SessionSummary &session);
bool hasSessionTitle(const SessionSummary &session);
// What goes under the title in lists: the project folder, or "无初始输入" when the title already is the folder.
QString sessionSubtitle(const SessionSummary &session);
// When the session was last active: "最后交互：" and its local time.
QString sessionLastActiveLabel(const SessionSummary &session);
// The project folder, followed by four spaces and the trimmed model when the session names one.
QString sessionProjectAndModelLabel(const SessionSummary &session);
// The instant (whole seconds since the epoch) in `zone` as "yyyy-MM-dd HH:mm": the seconds are dropped.
QString formatSessionTime(qint64 unixSeconds, const QTimeZone &zone = QTimeZone::systemTimeZone());
