#include "screens/home/file_explorer.h"

#include "api_client/token_interceptors.h"
#include "logging/app_logger.h"

namespace vardelo {

void openFileExplorer(const QString& path) {
    // The desktop's own opener picks the file manager; no shell is involved.
    runProgram(QStringLiteral("xdg-open"), {path}).onError([path](std::exception_ptr) {
        logger().w(QStringLiteral("Could not open the folder ") + path + QStringLiteral(" in the file manager"));
    });
}

}  // namespace vardelo
