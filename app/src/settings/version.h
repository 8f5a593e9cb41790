#pragma once

#include <QString>
#include <optional>

#include "settings/package_info.h"

namespace vardelo {

// The pre-release suffix of a build number: "0.7" gives "alpha.7", "1" gives "beta",
// "2" gives "rc", "3..." none. Throws std::invalid_argument for another first part.
std::optional<QString> convertBuildNr(const QString& buildNumber);

// "1.2.0-alpha.7" and the like; "unknown" without package information or for a build
// number outside the mapping.
QString versionText(const std::optional<PackageInfo>& info);

// The version text of the running program ("unknown" before the settings store is open).
QString vardeloVersion();

}  // namespace vardelo
