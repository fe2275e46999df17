/*
 * Derives display texts from a session summary and keeps no state. Title and model pass through
 * trimmedOrEmpty, so an absent one and a blank one take the same fallback.
 */
#include "screens/session_labels.h"

#include <QDateTime>

namespace {

// The trimmed text, or an empty one when it is absent.
QString trimmedOrEmpty(const std::optional<QString> &text)
{
    return text ? text->trimmed() : QString();
}

} // namespace

QString sessionDisplayTitle(const SessionSummary &session)
{
    const QString title = trimmedOrEmpty(session.title);
    return title.isEmpty() ? session.projectPath : title;
}

bool hasSessionTitle(const SessionSummary &session)
{
    return !trimmedOrEmpty(session.title).isEmpty();
}

QString sessionSubtitle(const SessionSummary &session)
{
    // Uses the same test as sessionDisplayTitle, so the folder is not shown twice: a title of "  "
    // gives the folder above and this fixed text below.
    return hasSessionTitle(session) ? session.projectPath : QStringLiteral("无初始输入");
}

QString sessionLastActiveLabel(const SessionSummary &session)
{
    return QStringLiteral("最后交互：") + formatSessionTime(session.lastActiveAtUnix);
}

QString sessionProjectAndModelLabel(const SessionSummary &session)
{
    const QString model = trimmedOrEmpty(session.model);
    return model.isEmpty() ? session.projectPath : session.projectPath + QStringLiteral("    ") + model;
}

QString formatSessionTime(qint64 unixSeconds, const QTimeZone &zone)
{
    // Case matters in the pattern: MM is the month, mm the minutes.
    return QDateTime::fromSecsSinceEpoch(unixSeconds, zone).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}
