/*
 * Starts opening a path without waiting; once that finishes with a value that yields a notice, the
 * notice is logged and shown in a snack bar.
 */
#include "widgets/file_explorer.h"

#include <QPointer>
#include <QWidget>

#include "logging/app_logger.h"
#include "platform/file_opener.h"
#include "ui_common/snack_bar.h"

namespace vardelo {

void openFileExplorer(const QString& path, QWidget* from) {
    // The widget may be destroyed before the result arrives; the guard then reads null.
    QPointer<QWidget> shown(from);
    platform::fileOpener().open(path).onFinished(
        [path, shown](const rest::Future<platform::OpenFileResult>& done) {
            if (!done.hasValue()) return;
            const auto text = platform::openOutcomeNotice(done.value(), path);
            if (!text) return;
            logger().w(*text);
            if (shown) ui::showSnackBar(shown, *text);
        });
}

}  // namespace vardelo
