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

// Asks the gateway's server, one entry after the other, about each recorded upload of that
// server that no upload in inFlight is sending. A dropped file whose upload never began, or a
// version the server still holds unconfirmed or no longer lists, gives its text, once, and is
// forgotten then, unless the file is on the server all the same: a secured version of its
// dataset with its name and its source file's digest (sent again from a second copy of the
// program); such an entry, and one the server holds secured, is forgotten without a word. An
// entry whose lookup fails otherwise stays for a later start.
rest::Future<QStringList> findUnfinishedUploads(ServerGateway& gateway, UnconfirmedUploads& record,
                                                const UploadsInFlight& inFlight);
// The same with the gateway's own record and uploads.
rest::Future<QStringList> findUnfinishedUploads(ServerGateway& gateway);

}  // namespace vardelo
