/*
 * Derives a project's file locations from one data folder and makes relative paths absolute
 * against a base.
 */
#include "engine/engine_project.h"

#include <QCoreApplication>
#include <QDir>

namespace engine {

EngineProject EngineProject::fromDataFolder(const QString &dataFolder)
{
    EngineProject project;
    project.assetsPath = dataFolder + QStringLiteral("/assets");
    project.icuDataPath = dataFolder + QStringLiteral("/icudtl.dat");
    project.applicationLibraryPath = dataFolder + QStringLiteral("/" MALTROVE_APP_LIBRARY_FILE);
    return project;
}

QString EngineProject::resolve(const QString &path, const QString &baseFolder)
{
    // Dot segments are folded as well: base /opt/app with ../data/x gives /opt/data/x.
    return QDir::cleanPath(QDir(baseFolder).absoluteFilePath(path));
}

QString EngineProject::resolve(const QString &path)
{
    return resolve(path, QCoreApplication::applicationDirPath());
}

} // namespace engine
