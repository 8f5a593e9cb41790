#pragma once

#include <QString>

namespace vardelo {

// Opens the folder in the desktop's file manager (its one argument); a failure is logged.
void openFileExplorer(const QString& path);

}  // namespace vardelo
