/*
 * Turns a sync source's status into the text and the colour that are shown for it; the text is
 * chosen here, while the colour is fetched from the tiles' own function.
 */
#include "screens/sync/sync_source/source_status_palette.h"

#include "screens/sync/sync_source/sync_source_tiles.h"

namespace vardelo::sync_source {

QString sourceStatusName(sync_client::SyncSourceStatus status) {
    using S = sync_client::SyncSourceStatus;
    switch (status) {
        case S::syncing:
            return QStringLiteral("syncing");
        case S::scanning:
            return QStringLiteral("scanning");
        case S::error:
            return QStringLiteral("error");
        case S::stopped:
            return QStringLiteral("stopped");
        case S::noCredentials:
            return QStringLiteral("noCredentials");
    }
    // A status that none of the cases names gets here and has an empty name.
    return {};
}

// The tiles' colours, so the panel and the list never disagree.
QColor sourceStatusColor(sync_client::SyncSourceStatus status) {
    return vardelo::_getStatusColor(status);
}

}  // namespace vardelo::sync_source
