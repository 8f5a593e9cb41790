#pragma once

#include <QString>

namespace vardelo {

// The running program's version and build number, as the build set them.
struct PackageInfo {
    QString version;
    QString buildNumber;
};

PackageInfo buildPackageInfo();

}  // namespace vardelo
