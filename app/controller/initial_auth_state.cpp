/*
 * Works out the start-up sign-in values from two environment variables, each trimmed first, so
 * blank text counts as unset. The key and the address are read independently: a bad address does
 * not discard the key. The result leaves here with an address in every case, the local default
 * standing in for a missing or malformed one.
 */
#include "controller/initial_auth_state.h"

#include "api/maltrove_api_client.h"

#include <QtGlobal>

QString authSourceText(AuthSource source)
{
    switch (source) {
    case AuthSource::none:
        return QStringLiteral("AuthSource.none");
    case AuthSource::environment:
        return QStringLiteral("AuthSource.environment");
    case AuthSource::urlFragment:
        return QStringLiteral("AuthSource.urlFragment");
    }
    Q_UNREACHABLE();
}

QUrl defaultBackendUri()
{
    return QUrl(QStringLiteral("http://127.0.0.1:8888/"));
}

bool isHttpScheme(const QString &scheme)
{
    return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0
        || scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

InitialAuthState readInitialAuthStateFromEnvironment()
{
    InitialAuthState state;
    const QString key = qEnvironmentVariable("MALTROVE_ADMIN_KEY").trimmed();
    // Without a key, adminKey stays unset and source stays `none`.
    if (!key.isEmpty()) {
        state.adminKey = key;
        state.source = AuthSource::environment;
    }
    const QString baseText = qEnvironmentVariable("MALTROVE_BASE_URL").trimmed();
    const QUrl parsed(baseText, QUrl::StrictMode);
    // Emptiness is tested before validity because an empty QUrl is invalid too; in the other order
    // an unset variable would be recorded as unparsable text.
    if (baseText.isEmpty()) {
        state.baseUri = defaultBackendUri();
    } else if (!parsed.isValid()) {
        state.baseUri = defaultBackendUri();
        state.unparsableBaseUriText = baseText;
    } else {
        state.baseUri = MaltroveApiClient::normalizeBaseUri(parsed);
        state.baseUriFromEnvironment = true;
    }
    return state;
}
