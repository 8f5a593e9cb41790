#include "screens/sync/sync_source/source_status_palette.h"

namespace vardelo::sync_source {

QString sourceStatusName(sync_client::SyncSourceStatus status) {
    using S = sync_client::SyncSourceStatus;
    switch (status) {
        case S::syncing: return QStringLiteral("syncing");
        case S::scanning: return QStringLiteral("scanning");
        case S::error: return QStringLiteral("error");
        case S::stopped: return QStringLiteral("stopped");
        case S::noCredentials: return QStringLiteral("noCredentials");
    }
    return {};
}

QColor sourceStatusColor(sync_client::SyncSourceStatus status) {
    using S = sync_client::SyncSourceStatus;
    switch (status) {
        case S::syncing: return QColor(0x21, 0x96, 0xf3);        // blue
        case S::scanning: return QColor(0x4c, 0xaf, 0x50);       // green
        case S::error: return QColor(0xf4, 0x43, 0x36);          // red
        case S::stopped: return QColor(0x9e, 0x9e, 0x9e);        // grey
        case S::noCredentials: return QColor(0xff, 0xc1, 0x07);  // amber
    }
    return QColor(0x9e, 0x9e, 0x9e);
}

}  // namespace vardelo::sync_source
