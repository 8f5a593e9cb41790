#pragma once

#include <QString>
#include <exception>

namespace vardelo {

// What a screen says when bringing a file version to this computer failed: each cause its own
// text, so that "Try Again Now" is offered with the reason it may or may not help.
namespace download_failure_texts {
inline const QString kNetwork = QStringLiteral(
    "Error downloading the file. \nMake sure your internet connection is stable, your IP address "
    "is not blocked, or "
    "try again later.");
inline const QString kChecksum =
    QStringLiteral("The downloaded content does not match the file's checksum");
inline const QString kNotOnThisComputer = QStringLiteral("The file is not on this computer: ");
inline const QString kSizeMismatch =
    QStringLiteral("The downloaded content does not have the file's size");
inline const QString kCertificate = QStringLiteral(
    "The storage's certificate was refused: the connection is not safe, nothing was downloaded");
inline const QString kStopped = QStringLiteral("The download was stopped");
// A version the server holds as not yet secured, and no copy of it on this computer.
inline const QString kUploadUnfinished =
    QStringLiteral("The upload of this file did not finish; it is not on the server");
QString storageRefused(int status);
QString tooLarge(qint64 bound);
QString stalled(int seconds);
QString tooSlow(qint64 bytes, int seconds);
QString other(const QString& reason);
}  // namespace download_failure_texts

// The text for a failure of the download road (FileDB::getFileFromDisk, downloadAndVerify).
// A request error is read by its kind (rest::classifyNoAnswer for "no answer"): the network
// text only for a connection that failed or timed out, a refused certificate its own. Never
// fails.
QString downloadFailureText(std::exception_ptr failure);

}  // namespace vardelo
