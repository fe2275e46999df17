#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// Where the start-up admin key came from. This platform produces only `none` and `environment`.
enum class AuthSource { none, environment, urlFragment };

// "AuthSource." followed by the value's name.
QString authSourceText(AuthSource source);

// The start-up sign-in values.
struct InitialAuthState {
    QUrl baseUri;
    // MALTROVE_BASE_URL named `baseUri`; otherwise it is the default address.
    bool baseUriFromEnvironment = false;
    std::optional<QString> adminKey;
    AuthSource source = AuthSource::none;
    // MALTROVE_BASE_URL as given (trimmed) when it could not be parsed; `baseUri` then holds the default
    // address.
    std::optional<QString> unparsableBaseUriText;

    bool hasAdminKey() const { return adminKey && !adminKey->trimmed().isEmpty(); }
};

// http://127.0.0.1:8888/
QUrl defaultBackendUri();

// "http" or "https", in any case: the only schemes the backend is reached by.
bool isHttpScheme(const QString &scheme);

// Reads MALTROVE_ADMIN_KEY and MALTROVE_BASE_URL. A MALTROVE_BASE_URL that parses is kept (normalised) even
// without a host, so that the sign-in check reports it; one that does not parse gives the default address.
InitialAuthState readInitialAuthStateFromEnvironment();
