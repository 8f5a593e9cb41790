#pragma once

#include <QString>

class QWidget;

namespace vardelo {

// Opens the folder with the desktop's program for it, chosen as files are opened
// (platform::fileOpener); when none could, the opener's notice is shown on from's window
// (while it is still open) and written to the application log.
void openFileExplorer(const QString& path, QWidget* from);

}  // namespace vardelo
