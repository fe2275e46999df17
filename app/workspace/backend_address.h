#pragma once

#include <QString>
#include <QUrl>

// A backend's identity: its base address as the client reaches it, with a final "/", lower-case scheme
// and host, and without a default port, credentials, query or fragment. Two texts that reach the same
// backend give the same address, so that the remembered backends, the keyring's entries and the
// per-backend workspaces never hold one backend twice. A password written into an address is never kept.
QUrl backendAddressOf(const QUrl &baseUri);

// The address as the settings file and the keyring name the backend.
QString backendAddressText(const QUrl &baseUri);

// "host:port", followed by the path when the backend sits under one, as the window title names it.
QString backendDisplayName(const QUrl &baseUri);
