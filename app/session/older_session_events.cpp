#include "session/older_session_events.h"

#include <QLocale>

namespace {

// Digits grouped by thousands, as the operator reads large counts.
QString groupedNumber(qint64 value)
{
    static const QLocale grouping(QLocale::Chinese, QLocale::China);
    return grouping.toString(value);
}

} // namespace

QString olderSessionEventsText(const OlderSessionEvents &older)
{
    if (older.failure)
        return QStringLiteral("载入更早的事件失败：%1").arg(*older.failure);
    return QStringLiteral("正在载入更早的事件 %1 / %2").arg(groupedNumber(older.loaded()), groupedNumber(older.newestSeq));
}
