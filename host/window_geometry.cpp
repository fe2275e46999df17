/*
 * Keeps the window's geometry as the byte array QWidget produces, under one key of a per-user INI
 * file opened afresh for each load or save.
 */
#include "window_geometry.h"

#include <QSettings>
#include <QWidget>

namespace {

const QString geometryKey = QStringLiteral("window/geometry");

QSettings userSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Maltrove"),
                     QStringLiteral("Maltrove"));
}

} // namespace

bool restoreWindowGeometry(QWidget &window)
{
    const QByteArray saved = userSettings().value(geometryKey).toByteArray();
    // Without a saved value the array is empty and restoreGeometry is not called.
    return !saved.isEmpty() && window.restoreGeometry(saved);
}

void saveWindowGeometry(const QWidget &window)
{
    QSettings settings = userSettings();
    settings.setValue(geometryKey, window.saveGeometry());
}
