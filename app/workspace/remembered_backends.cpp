/*
 * Maintains a short, duplicate-free list of backends, most recent first, and stores it in the
 * settings file. The constructor enforces the list's rules, and the operations that change a list
 * build a plain vector and pass it through there, as does loading. Lookups bring the given address
 * to canonical form before comparing, so callers may pass any spelling of it.
 */
#include "workspace/remembered_backends.h"

#include "core/user_settings.h"
#include "workspace/backend_address.h"

#include <QSettings>

#include <algorithm>

// find searches the entries accepted so far, which is how the first of several equal addresses
// wins. Invalid or hostless addresses are skipped without using up one of the places.
RememberedBackends::RememberedBackends(const std::vector<RememberedBackend> &entries)
{
    for (const RememberedBackend &entry : entries) {
        if (mEntries.size() == capacity)
            break;
        if (!entry.address.isValid() || entry.address.host().isEmpty() || find(entry.address))
            continue;
        mEntries.push_back({backendAddressOf(entry.address), entry.keyInKeyring});
    }
}

// The pointer leads into this list's own vector: it is valid only while the list lives and is not
// assigned to. Null means not remembered.
const RememberedBackend *RememberedBackends::find(const QUrl &address) const
{
    const QUrl wanted = backendAddressOf(address);
    const auto found = std::find_if(mEntries.begin(), mEntries.end(),
                                    [&](const RememberedBackend &entry) { return entry.address == wanted; });
    return found == mEntries.end() ? nullptr : &*found;
}

bool RememberedBackends::keyInKeyring(const QUrl &address) const
{
    const RememberedBackend *entry = find(address);
    return entry && entry->keyInKeyring;
}

// Prepending is enough: the constructor drops the older entry of the same address together with
// its old flag, and the fifth of five other backends. An invalid address leaves the list as it
// was.
RememberedBackends RememberedBackends::withSignIn(const QUrl &address, bool keyInKeyring) const
{
    std::vector<RememberedBackend> entries{{address, keyInKeyring}};
    entries.insert(entries.end(), mEntries.begin(), mEntries.end());
    return RememberedBackends(entries);
}

RememberedBackends RememberedBackends::without(const QUrl &address) const
{
    const QUrl gone = backendAddressOf(address);
    std::vector<RememberedBackend> entries;
    std::copy_if(mEntries.begin(), mEntries.end(), std::back_inserter(entries),
                 [&](const RememberedBackend &entry) { return entry.address != gone; });
    return RememberedBackends(entries);
}

// The entry keeps its position, unlike with withSignIn; an unknown address changes nothing.
RememberedBackends RememberedBackends::withKeyInKeyring(const QUrl &address, bool keyInKeyring) const
{
    const QUrl changed = backendAddressOf(address);
    std::vector<RememberedBackend> entries = mEntries;
    for (RememberedBackend &entry : entries) {
        if (entry.address == changed)
            entry.keyInKeyring = keyInKeyring;
    }
    return RememberedBackends(entries);
}

// If the earlier list held keys for A and B and this one holds A with its flag cleared, only B is
// returned: a cleared flag alone does not count as left behind.
std::vector<QUrl> RememberedBackends::keysLeftBehind(const RememberedBackends &earlier) const
{
    std::vector<QUrl> addresses;
    for (const RememberedBackend &entry : earlier.entries()) {
        if (entry.keyInKeyring && !find(entry.address))
            addresses.push_back(entry.address);
    }
    return addresses;
}

namespace {

const QString settingsGroup = QStringLiteral("sign_in");
const QString arrayName = QStringLiteral("backends");
const QString addressKey = QStringLiteral("address");
const QString keyInKeyringKey = QStringLiteral("key_in_keyring");

} // namespace

RememberedBackends loadRememberedBackends()
{
    QSettings settings = userSettings();
    if (settings.status() != QSettings::NoError)
        return {};
    std::vector<RememberedBackend> entries;
    settings.beginGroup(settingsGroup);
    const int count = settings.beginReadArray(arrayName);
    for (int index = 0; index < count; ++index) {
        settings.setArrayIndex(index);
        // Strict parsing turns malformed text into an invalid URL, which the constructor then
        // skips.
        const QUrl address(settings.value(addressKey).toString(), QUrl::StrictMode);
        // Only an explicit "true" counts: a damaged flag must not send the keyring looking for a key.
        entries.push_back({address, settings.value(keyInKeyringKey).toString() == QLatin1String("true")});
    }
    settings.endArray();
    settings.endGroup();
    return RememberedBackends(entries);
}

void saveRememberedBackends(const RememberedBackends &backends)
{
    QSettings settings = userSettings();
    settings.beginGroup(settingsGroup);
    // The whole array is written anew: a shorter list must not leave the old tail behind.
    settings.remove(arrayName);
    settings.beginWriteArray(arrayName, static_cast<int>(backends.size()));
    int index = 0;
    for (const RememberedBackend &entry : backends.entries()) {
        settings.setArrayIndex(index++);
        settings.setValue(addressKey, entry.address.toString());
        // The INI format stores the flag as the text "true" or "false", which is what loading
        // compares with.
        settings.setValue(keyInKeyringKey, entry.keyInKeyring);
    }
    settings.endArray();
    settings.endGroup();
    settings.sync();
}
