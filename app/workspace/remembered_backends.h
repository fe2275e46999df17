#pragma once

#include <QUrl>

#include <cstddef>
#include <vector>

// A backend signed in to from the sign-in screen. Only the address and whether its admin key waits in
// the system keyring are kept: the key itself never is.
struct RememberedBackend {
    QUrl address; // in the form of backendAddressOf
    bool keyInKeyring = false;

    bool operator==(const RememberedBackend &) const = default;
};

// The backends the sign-in screen offers, the most recent first, each once, at most `capacity`.
// Immutable: every change gives a new list.
class RememberedBackends {
public:
    static constexpr std::size_t capacity = 5;

    RememberedBackends() = default;
    // Normalises the addresses, keeps the first of each and the first `capacity`.
    explicit RememberedBackends(const std::vector<RememberedBackend> &entries);

    const std::vector<RememberedBackend> &entries() const { return mEntries; }
    bool empty() const { return mEntries.empty(); }
    std::size_t size() const { return mEntries.size(); }
    // The entry of the backend `address` reaches, if remembered.
    const RememberedBackend *find(const QUrl &address) const;
    bool keyInKeyring(const QUrl &address) const;

    // `address` moved (or added) to the front with `keyInKeyring`.
    RememberedBackends withSignIn(const QUrl &address, bool keyInKeyring) const;
    RememberedBackends without(const QUrl &address) const;
    // The entry of `address`, if remembered, with the flag changed.
    RememberedBackends withKeyInKeyring(const QUrl &address, bool keyInKeyring) const;
    // The entries of `earlier` that hold a key in the keyring and are not in this list at all: nothing
    // reaches their keys any more.
    std::vector<QUrl> keysLeftBehind(const RememberedBackends &earlier) const;

    bool operator==(const RememberedBackends &) const = default;

private:
    std::vector<RememberedBackend> mEntries;
};

// Storage in the settings file, group "sign_in", array "backends" (keys "address" and "key_in_keyring").
// An entry that cannot be read is skipped; a save that cannot be written is dropped.
RememberedBackends loadRememberedBackends();
void saveRememberedBackends(const RememberedBackends &backends);
