#pragma once

#include <QString>
#include <QUrl>

namespace rest {

// Whether credentials and documents that steer the program may travel to this address: https,
// or plain http only to this machine (a loopback address or "localhost"). No user info, query
// or fragment.
bool isTrustedAddress(const QUrl& url);
bool isTrustedAddress(const QString& address);
// The same rule for an address that may carry a query or fragment (a redirect's target, a
// provider's endpoint): https, or plain http only to this machine, and no user info.
bool isTrustedOrigin(const QUrl& url);

// "<address>: only https, or http to this machine, is accepted", for refusals.
QString untrustedAddressText(const QString& address);

}  // namespace rest
