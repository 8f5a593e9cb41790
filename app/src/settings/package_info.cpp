/*
 * Turns the build's version and number macros into a PackageInfo, each with a fallback when left
 * undefined.
 */
#include "settings/package_info.h"

#ifndef VARDELO_VERSION_TEXT
#define VARDELO_VERSION_TEXT "0.0.0"
#endif
#ifndef VARDELO_BUILD_NUMBER_TEXT
#define VARDELO_BUILD_NUMBER_TEXT ""
#endif

namespace vardelo {

PackageInfo buildPackageInfo() {
    return PackageInfo{QStringLiteral(VARDELO_VERSION_TEXT),
                       QStringLiteral(VARDELO_BUILD_NUMBER_TEXT)};
}

}  // namespace vardelo
