#pragma once

// The small documents that steer the program (the server list, the released versions): read
// from the published documents' host alone, without the session, and bounded in size.

#include <QByteArray>
#include <QString>

#include <exception>
#include <functional>

#include "rest/future.h"

namespace vardelo {

// What such a document may take: a host that answers with more, or never ends, is refused
// early; one that drips it ends at the client's rate floor.
inline constexpr qint64 kTrustedDocumentMaxBytes = 1024 * 1024;

// The host without its trailing slashes, then the path.
QString trustedDocumentUrl(const QString& host, const QString& path);

// How a fetch fails in its caller's own terms.
struct TrustedDocumentFailures {
    // A host that is neither https nor this machine, given the refusal's text.
    std::function<std::exception_ptr(const QString& refusal)> untrusted;
    // An answer with any status but 200.
    std::function<std::exception_ptr()> unavailable;
};

// The body of the document at host + path. A host outside the trusted addresses fails at
// once, before any request. A client of its own: no credentials travel, and no certificate
// workaround of the session applies. Other failures are the HTTP client's RequestError (an
// answer above kTrustedDocumentMaxBytes among them).
rest::Future<QByteArray> fetchTrustedDocument(const QString& host, const QString& path,
                                              TrustedDocumentFailures failures);

}  // namespace vardelo
