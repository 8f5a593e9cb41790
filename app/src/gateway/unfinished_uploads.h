#pragma once

// The uploads a run of this program announced on the server and never confirmed: found once
// after a start, so that the user hears that those files are not on the server.

#include <QString>
#include <QStringList>

#include "models/unconfirmed_uploads.h"
#include "rest/future.h"

namespace vardelo {

class ServerGateway;
class UploadsInFlight;

// The address the gateway's requests go to, as the record of unconfirmed uploads keeps it.
QString serverAddressOf(ServerGateway& gateway);

// "The upload of <file name> to <dataset name> did not finish; it is not on the server"
QString unfinishedUploadText(const QString& fileName, const QString& datasetName);
// The same for an entry, followed by " (dropped from <source path>)" when it has one.
QString unfinishedUploadText(const UnconfirmedUploads::Entry& entry);

// A dropped file whose upload never began is said at once (it cannot be on the server). Asks
// the gateway's server, one entry after the other, about each other recorded upload of that
// server that no upload in inFlight is sending. A version the server still holds
// unconfirmed gives its text, once; it is forgotten then, and so is one the server holds
// secured or no longer lists. An entry whose lookup fails otherwise stays for a later start.
rest::Future<QStringList> findUnfinishedUploads(ServerGateway& gateway, UnconfirmedUploads& record,
                                                const UploadsInFlight& inFlight);
// The same with the gateway's own record and uploads.
rest::Future<QStringList> findUnfinishedUploads(ServerGateway& gateway);

}  // namespace vardelo
