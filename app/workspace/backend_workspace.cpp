/*
 * Keeps one workspace record per backend in a settings array, matched by the canonical address
 * text. Loading reads the stored array and picks the matching entry. Saving reads it too, puts the
 * given backend first and writes the array anew, so array order is the order of saving and the
 * tail falls out at capacity. Both go through readAll, which drops a damaged value without giving
 * up the rest of its record.
 */
#include "workspace/backend_workspace.h"

#include "core/user_settings.h"
#include "workspace/backend_address.h"
#include "workspace/workspace_preferences.h"

#include <QSettings>

#include <vector>

namespace {

const QString settingsGroup = QStringLiteral("workspace");
const QString arrayName = QStringLiteral("backends");
const QString addressKey = QStringLiteral("address");
const QString maximizedTileKey = QStringLiteral("maximized_tile");
const QString projectPathKey = QStringLiteral("last_successful_project_path");

// Keys count from one: slot 0 is "tile_1".
QString tileKey(std::size_t slot)
{
    return QStringLiteral("tile_%1").arg(slot + 1);
}

struct StoredWorkspace {
    QString address;
    BackendWorkspace workspace;
};

// Absent unless the value is non-empty text. An INI value with an unquoted comma comes back as a
// string list and so counts as absent too.
std::optional<QString> textValue(const QSettings &settings, const QString &key)
{
    const QVariant value = settings.value(key);
    if (value.typeId() != QMetaType::QString || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

// The array as stored, in its order; the settings are inside the workspace group.
std::vector<StoredWorkspace> readAll(QSettings &settings)
{
    std::vector<StoredWorkspace> stored;
    const int count = settings.beginReadArray(arrayName);
    for (int index = 0; index < count; ++index) {
        settings.setArrayIndex(index);
        StoredWorkspace entry;
        entry.address = settings.value(addressKey).toString();
        for (std::size_t slot = 0; slot < entry.workspace.tileSessionIds.size(); ++slot)
            entry.workspace.tileSessionIds[slot] = textValue(settings, tileKey(slot));
        // toInt gives 0 on failure, which is a valid tile, so the flag must be checked as well as
        // the range.
        bool read = false;
        const int maximized = settings.value(maximizedTileKey).toInt(&read);
        if (read && maximized >= 0 && maximized < WorkspaceLayoutState::slotCount)
            entry.workspace.maximizedTileIndex = maximized;
        entry.workspace.lastSuccessfulProjectPath = normalizeProjectPath(textValue(settings, projectPathKey));
        if (!entry.address.isEmpty())
            stored.push_back(std::move(entry));
    }
    settings.endArray();
    return stored;
}

} // namespace

BackendWorkspace loadBackendWorkspace(const QUrl &backend)
{
    QSettings settings = userSettings();
    if (settings.status() != QSettings::NoError)
        return {};
    const QString address = backendAddressText(backend);
    settings.beginGroup(settingsGroup);
    const std::vector<StoredWorkspace> stored = readAll(settings);
    for (const StoredWorkspace &entry : stored) {
        if (entry.address == address)
            return entry.workspace;
    }
    // readAll has closed the array, so the key below resolves in the group itself and not in an
    // array entry.
    BackendWorkspace fresh;
    if (stored.empty())
        fresh.lastSuccessfulProjectPath = normalizeProjectPath(textValue(settings, projectPathKey));
    return fresh;
}

void saveBackendWorkspace(const QUrl &backend, const BackendWorkspace &workspace)
{
    QSettings settings = userSettings();
    const QString address = backendAddressText(backend);
    settings.beginGroup(settingsGroup);
    // The saved backend leads and the others follow in their stored order. With ten others stored,
    // the tenth no longer fits; an older entry of the same address is skipped.
    std::vector<StoredWorkspace> entries{{address, workspace}};
    for (StoredWorkspace &entry : readAll(settings)) {
        if (entry.address != address && entries.size() < backendWorkspaceCapacity)
            entries.push_back(std::move(entry));
    }
    // The folder kept for every backend alike has found its backend.
    settings.remove(projectPathKey);
    // Absent values are not written below, so without this removal an old "tile_3" at the same
    // index would survive. It must come after readAll has taken the entries out.
    settings.remove(arrayName);
    settings.beginWriteArray(arrayName, static_cast<int>(entries.size()));
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const StoredWorkspace &entry = entries[index];
        settings.setArrayIndex(static_cast<int>(index));
        settings.setValue(addressKey, entry.address);
        for (std::size_t slot = 0; slot < entry.workspace.tileSessionIds.size(); ++slot) {
            if (entry.workspace.tileSessionIds[slot])
                settings.setValue(tileKey(slot), *entry.workspace.tileSessionIds[slot]);
        }
        if (entry.workspace.maximizedTileIndex)
            settings.setValue(maximizedTileKey, *entry.workspace.maximizedTileIndex);
        if (entry.workspace.lastSuccessfulProjectPath)
            settings.setValue(projectPathKey, *entry.workspace.lastSuccessfulProjectPath);
    }
    settings.endArray();
    settings.endGroup();
    settings.sync();
}
