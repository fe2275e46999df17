/*
 * Opens the settings as an INI file on every platform, Windows included.
 */
#include "core/user_settings.h"

QSettings userSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Maltrove"),
                     QStringLiteral("Maltrove"));
}
