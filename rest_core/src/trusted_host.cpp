/*
 * Decides whether a URL may be used: https to any host, or http to a loopback host only. Both URL
 * checks share isLoopbackHost and refuse invalid URLs, missing hosts and user info.
 */
#include "rest/trusted_host.h"

#include <QHostAddress>

namespace rest {

namespace {

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    // A name such as 127.0.0.1.example.org does not parse as an IP address, so it is refused
    // without a lookup.
    return !address.isNull() && address.isLoopback();
}

}  // namespace

bool isTrustedAddress(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    return scheme == QLatin1String("http") && isLoopbackHost(url.host());
}

// Unlike isTrustedAddress, this accepts a query or fragment.
bool isTrustedOrigin(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    return scheme == QLatin1String("http") && isLoopbackHost(url.host());
}

// Strict mode makes a malformed address invalid instead of correcting it.
bool isTrustedAddress(const QString& address) { return isTrustedAddress(QUrl(address.trimmed(), QUrl::StrictMode)); }

QString untrustedAddressText(const QString& address) {
    return address + QStringLiteral(": only https, or http to this machine, is accepted");
}

}  // namespace rest
