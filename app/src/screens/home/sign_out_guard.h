#pragma once

#include <QString>
#include <functional>

class QMessageBox;
class QWidget;

namespace vardelo {

class UploadsInFlight;

// A sign-out while this program's uploads run or wait asks first, as a quit does:
// "N files are still being uploaded to <dataset>. Sign out anyway?", with "Keep uploading" the
// default. "Sign out anyway" keeps every unfinished file on this computer (not synchronised,
// sent again later) and signs out once they are kept. Without uploads it signs out at once.
// Answers the question box, or none when nothing was asked.
QMessageBox* signOutKeepingUploads(QWidget* from, UploadsInFlight& uploads,
                                   std::function<void()> signOut);

}  // namespace vardelo
