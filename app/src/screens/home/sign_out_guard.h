#pragma once

#include <QString>
#include <functional>

class QMessageBox;
class QWidget;

namespace vardelo {

class UploadsInFlight;

// The one question before the program lets go of uploads that run or wait (a quit, a sign-out):
// "Uploads running" with the text given, the keeping answer the default (and Escape). The
// leaving answer keeps every unfinished file on this computer (not synchronised, sent again
// later) and runs `leave` once they are kept.
struct RunningUploadsQuestion {
    QString objectName;  // of the question box
    QString keepText;    // "Keep uploading"
    QString keepName;
    QString leaveText;   // "Sign out anyway"
    QString leaveName;
};
QMessageBox* askAboutRunningUploads(QWidget* from, UploadsInFlight& uploads, const QString& text,
                                    const RunningUploadsQuestion& answers,
                                    std::function<void()> leave);

// A sign-out while this program's uploads run or wait asks first, as a quit does:
// "N files are still being uploaded to <dataset>. Sign out anyway?", with "Keep uploading" the
// default. "Sign out anyway" keeps the files and signs out once they are kept. Without uploads
// it signs out at once. Answers the question box, or none when nothing was asked.
QMessageBox* signOutKeepingUploads(QWidget* from, UploadsInFlight& uploads,
                                   std::function<void()> signOut);

}  // namespace vardelo
