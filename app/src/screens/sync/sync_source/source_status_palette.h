#pragma once

// A source status's shown name (the value's own name, "noCredentials" for no credentials)
// and its colour, as the source tiles show them.

#include <QColor>
#include <QString>

#include "sync_client/records.hpp"

namespace vardelo::sync_source {

QString sourceStatusName(sync_client::SyncSourceStatus status);
QColor sourceStatusColor(sync_client::SyncSourceStatus status);

// The amber of the source screens' warnings.
inline const QColor kAmber(0xff, 0xa0, 0x00);

}  // namespace vardelo::sync_source
