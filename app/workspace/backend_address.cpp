/*
 * Reduces a backend URL to one canonical form and derives both its stored text and its display
 * name from that form, so all three agree on which backend is meant.
 */
#include "workspace/backend_address.h"

#include "api/maltrove_api_client.h"

namespace {

int defaultPortOf(const QString &scheme)
{
    if (scheme == QLatin1String("http"))
        return 80;
    if (scheme == QLatin1String("https"))
        return 443;
    return -1;
}

} // namespace

QUrl backendAddressOf(const QUrl &baseUri)
{
    QUrl address = baseUri.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
    address.setScheme(address.scheme().toLower());
    // defaultPortOf compares exactly, so the scheme must already be lower-case here: https with
    // 443 loses its port, http with 443 keeps it.
    if (address.port() != -1 && address.port() == defaultPortOf(address.scheme()))
        address.setPort(-1);
    return MaltroveApiClient::normalizeBaseUri(address);
}

QString backendAddressText(const QUrl &baseUri)
{
    return backendAddressOf(baseUri).toString();
}

QString backendDisplayName(const QUrl &baseUri)
{
    const QUrl address = backendAddressOf(baseUri);
    const int port = address.port(defaultPortOf(address.scheme()));
    // An IPv6 host keeps its brackets, so that the port cannot be read as part of it.
    const QString host = address.host().contains(u':') ? QLatin1Char('[') + address.host() + QLatin1Char(']')
                                                       : address.host();
    QString name = port >= 0 ? QStringLiteral("%1:%2").arg(host).arg(port) : host;
    const QString path = address.path();
    // A bare "/" adds nothing; "/api/" gives "host:443/api".
    if (path.size() > 1)
        name += path.chopped(1);
    return name;
}
