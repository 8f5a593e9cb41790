#pragma once

#include <QString>

namespace vardelo {

// The names of the main window's routes.
inline const QString kRouteLogin = QStringLiteral("/login");
inline const QString kRouteServerSelection = QStringLiteral("/server_selection");
inline const QString kRouteHomepage = QStringLiteral("/homepage");

}  // namespace vardelo
