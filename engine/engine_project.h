#pragma once

#include <QString>

#include <string>
#include <vector>

namespace engine {

// Where the engine finds the application and what it passes to the application's entry.
// The paths are relative to the executable's folder (an absolute path is taken as it is).
struct EngineProject {
    QString assetsPath;
    QString icuDataPath; // kept for the embedding's shape; the Qt engine needs no ICU data file
    QString applicationLibraryPath;
    std::string entrypoint; // empty: the library's default entry, maltrove_app_main
    std::vector<std::string> entryArguments; // UTF-8

    // The project of this program: "<dataFolder>/assets", "<dataFolder>/icudtl.dat", "<dataFolder>/libapp.so" (app.dll on Windows).
    static EngineProject fromDataFolder(const QString &dataFolder);

    // `path` resolved against `baseFolder`; the default base is the executable's folder.
    static QString resolve(const QString &path, const QString &baseFolder);
    static QString resolve(const QString &path);
};

} // namespace engine
