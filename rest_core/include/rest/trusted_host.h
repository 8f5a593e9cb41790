#pragma once

#include <QString>
#include <QUrl>

namespace rest {

// Whether credentials and documents that steer the program may travel to this address: https,
// or plain http only to this machine (a loopback address or "localhost"). No user info, query
// or fragment.
bool isTrustedAddress(const QUrl& url);
bool isTrustedAddress(const QString& address);

// "<address>: only https, or http to this machine, is accepted", for refusals.
QString untrustedAddressText(const QString& address);

}  // namespace rest
