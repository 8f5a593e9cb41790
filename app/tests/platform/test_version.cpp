/*
 * Checks how a package version and a build number become the version text: a table drives
 * versionText, convertBuildNr is called directly for its error, and vardeloVersion is read before
 * and after the settings store opens.
 */
#include <gtest/gtest.h>

#include "settings/settings_manager.h"
#include "test_support.h"
#include "settings/version.h"

using namespace vardelo;

TEST(Version, BuildNumberMapping) {
    struct Case {
        QString version, build, expected;
    };
    // The number before the first dot picks the stage: 0 is alpha, 1 beta, 2 rc, 3 a plain
    // release. For alpha and rc the rest follows the stage, so 2.5.1 gives rc.5.1.
    const std::vector<Case> cases = {
        {"1.2.0", "0.7", "1.2.0-alpha.7"},
        {"1.2.0", "1", "1.2.0-beta"},
        {"1.2.0", "2.5.1", "1.2.0-rc.5.1"},
        {"1.2.0", "3.1", "1.2.0"},
        {"1.2.0", "3", "1.2.0"},
        {"1.2.0", "", "1.2.0"},
        {"1.2.0", "1.2.0", "1.2.0"},  // a build number equal to the version counts as none
        {"1.2.0", "9", "unknown"},
        {"1.2.0", "x.1", "unknown"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(versionText(PackageInfo{c.version, c.build}), c.expected) << c.build.toStdString();
    EXPECT_EQ(versionText(std::nullopt), "unknown");
}

TEST(Version, UnknownBuildNumberFailsWithTheMappingMessage) {
    try {
        convertBuildNr("9");
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(),
                     "the build number provided is not recognized by our mapping to prerelease");
    }
    EXPECT_EQ(convertBuildNr(""), std::nullopt);
}

TEST(Version, UnknownUntilTheSettingsStoreIsOpen) {
    // Settings are shared by the whole process: reset first to get the closed state, and again at
    // the end for later tests.
    SettingsManager::resetForTesting();
    EXPECT_EQ(vardeloVersion(), "unknown");
    SettingsManager::init();
    EXPECT_EQ(vardeloVersion(), versionText(buildPackageInfo()));
    EXPECT_NE(vardeloVersion(), "unknown");
    EXPECT_TRUE(vardeloVersion().startsWith(buildPackageInfo().version));
    SettingsManager::resetForTesting();
}
