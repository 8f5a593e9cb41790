/*
 * Checks the preferences kept per signed-in user, which SettingsManager reads and changes in the
 * current record of the storage service. Some setters write the record before returning; the panel
 * widths wait for a quiet time, and a new change starts that wait again. Tests sign in themselves,
 * change values through SettingsManager and compare them with the record that a second
 * StorageService reads from the same folder. Tests of the attribute list encoding, the value
 * notifier and the globals built from the preferences complete the set.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include <QDir>

#include "settings/globals.h"
#include "prefs_store/storage_service.h"
#include "settings/settings_manager.h"
#include "test_support.h"
#include "startup/session_wiring.h"
#include "startup/shell_objects.h"
#include "test_program.h"

using namespace vardelo;
using vardelo::prefs::StorageService;
using vardelo::prefs::UserPrefs;

namespace {

// Static, so one folder serves the whole process: the program's storage and the separate reader in
// stored() must open the same place. It is removed when the process ends.
QString nosqlDir() {
    static QTemporaryDir dir;
    return dir.path();
}

class UserSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        vardelo::testing::ensureApp();
        vardelo::testing::useProgramPreferences();
        testProgram().services().storage.initialize(nosqlDir());
        // Leaves nobody signed in, so a test can check the defaults before it calls signIn().
        testProgram().services().storage.clearCurrentUserPrefs();
        // A user of its own on every run: what a run stored is not the next run's start.
        static int runs = 0;
        // The test name and the counter make up the key: the first run in a process ends in #1,
        // and the same test repeated gets a higher number and so a new record.
        key = QStringLiteral("srv::%1#%2")
                  .arg(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()))
                  .arg(++runs);
    }
    void TearDown() override {
        // Gives events that are already due a chance to run before the pending write is looked at.
        QTest::qWait(0);
        // A write the test started ends for its own user, not the next test's.
        EXPECT_TRUE(QTest::qWaitFor([] { return !SettingsManager::hasPendingQuietWrite(); }, 30000));
        testProgram().services().storage.clearCurrentUserPrefs();
    }
    // Loads the record for key, which for a key not seen before is a new one with default values.
    void signIn() { testProgram().services().storage.loadUserPrefs(key); }

    // The record as another reader of the store file sees it.
    UserPrefs stored() {
        // A service of its own does not see changes that exist just in the memory of the program's
        // service, so a value found here has been written. The record is returned as a copy
        // because the reader ends with this function.
        StorageService reader;
        reader.initialize(nosqlDir());
        reader.loadUserPrefs(key);
        return *reader.currentUserPrefs();
    }
    QString key;
};

TEST_F(UserSettingsTest, WithoutASignedInUserGettersAnswerDefaultsAndSettersDoNothing) {
    EXPECT_TRUE(SettingsManager::getShowLivePlot());
    EXPECT_TRUE(SettingsManager::getIsAttributesShownInDatasetTile());
    EXPECT_FALSE(SettingsManager::getIsDescriptionShownInDatasetTile());
    EXPECT_EQ(SettingsManager::getFirstFileGlobPattern(), std::nullopt);
    EXPECT_EQ(SettingsManager::getMaxTabWidth(), std::nullopt);
    EXPECT_EQ(SettingsManager::getDsListPanelWidth(), std::nullopt);
    EXPECT_EQ(SettingsManager::getJsonPanelWidth(), std::nullopt);
    EXPECT_TRUE(SettingsManager::getTrackLastFileViewed());
    EXPECT_FALSE(SettingsManager::getGalleryImageFitContain());
    EXPECT_TRUE(SettingsManager::getPriorityAttributes().isEmpty());
    EXPECT_EQ(SettingsManager::getSyncPageTourSeenVersion(), std::nullopt);
    EXPECT_TRUE(SettingsManager::getIsThumbnailShownInDatasetTile());
    EXPECT_EQ(SettingsManager::getDatasetTileThumbnailHeight(), 96);
    EXPECT_TRUE(SettingsManager::getCropThumbnailsInDatasetTile());

    // Mixes setters that write at once with a delayed one, the panel width; without a user the
    // latter must not even start the quiet time.
    SettingsManager::setShowLivePlot(false);
    SettingsManager::setMaxTabWidth(10);
    SettingsManager::setPriorityAttributes({"a"});
    SettingsManager::setDsListPanelWidth(300);
    SettingsManager::setDatasetTileThumbnailHeight(150);
    EXPECT_FALSE(SettingsManager::hasPendingQuietWrite());
    EXPECT_TRUE(SettingsManager::getShowLivePlot());
    signIn();
    UserPrefs expected = UserPrefs::newRecord(key);
    // The id is taken over from the loaded record because the store assigns it; the comparison
    // then covers the remaining fields, so a value leaking in from the ignored setters would show.
    expected.id = testProgram().services().storage.currentUserPrefs()->id;
    EXPECT_EQ(*testProgram().services().storage.currentUserPrefs(), expected);
}

TEST_F(UserSettingsTest, ImmediateSettersWriteTheRecord) {
    signIn();
    SettingsManager::setShowLivePlot(false);
    SettingsManager::setIsDescriptionShownInDatasetTile(true);
    SettingsManager::setFirstFileGlobPattern(QStringLiteral("*.nc"));
    SettingsManager::setMaxTabWidth(180);
    SettingsManager::setGalleryImageFitContain(true);
    SettingsManager::setPriorityAttributes({"sample", "operator"});
    SettingsManager::setIsThumbnailShownInDatasetTile(false);
    SettingsManager::setCropThumbnailsInDatasetTile(false);
    // Read with no event loop run since the setters, so a delayed write would not be visible here.
    const UserPrefs s = stored();
    EXPECT_FALSE(s.showLivePlot);
    EXPECT_TRUE(s.isDescriptionShownInDatasetTile);
    EXPECT_EQ(s.firstFileGlobPattern, "*.nc");
    EXPECT_EQ(s.maxTabWidth, 180);
    EXPECT_TRUE(s.galleryImageFitContain);
    // The list is kept in the record as JSON text, while the getter below hands it back as a list.
    EXPECT_EQ(s.priorityAttributesJson, R"(["sample","operator"])");
    EXPECT_EQ(s.isThumbnailShownInDatasetTile, false);
    EXPECT_EQ(s.cropThumbnailsInDatasetTile, false);
    EXPECT_EQ(SettingsManager::getPriorityAttributes(), QStringList({"sample", "operator"}));
    EXPECT_FALSE(SettingsManager::getIsThumbnailShownInDatasetTile());
}

TEST_F(UserSettingsTest, ResetSyncToursClearsTheThreeSeenVersions) {
    signIn();
    SettingsManager::setSyncPageDiscoverySeenVersion(QStringLiteral("1.0.0"));
    SettingsManager::setSyncPageTourSeenVersion(QStringLiteral("2.0.0"));
    SettingsManager::setSyncSettingsTourSeenVersion(QStringLiteral("3.0.0"));
    // Proves that a version really was stored; otherwise the empty values after the reset could
    // mean that nothing had ever been written.
    EXPECT_EQ(stored().syncPageTourSeenVersion, "2.0.0");
    SettingsManager::resetSyncTours();
    const UserPrefs s = stored();
    EXPECT_EQ(s.syncPageDiscoverySeenVersion, std::nullopt);
    EXPECT_EQ(s.syncPageTourSeenVersion, std::nullopt);
    EXPECT_EQ(s.syncSettingsTourSeenVersion, std::nullopt);
}

TEST_F(UserSettingsTest, ThumbnailHeightIsClampedOnRead) {
    signIn();
    // Pairs of stored and read height: 30 is raised to 56, 500 is lowered to 200, an absent value
    // gives 96, and 120 and the lower bound 56 pass unchanged.
    const std::vector<std::pair<std::optional<double>, double>> cases = {
        {30.0, 56.0}, {500.0, 200.0}, {std::nullopt, 96.0}, {120.0, 120.0}, {56.0, 56.0}};
    for (const auto& [storedHeight, read] : cases) {
        // Puts the value straight into the record in memory, so the getter alone is under test.
        testProgram().services().storage.currentUserPrefs()->datasetTileThumbnailHeight = storedHeight;
        EXPECT_EQ(SettingsManager::getDatasetTileThumbnailHeight(), read);
    }
    SettingsManager::setDatasetTileThumbnailHeight(30);
    // The setter keeps 30 as given. The limits apply on reading, so code that uses the record
    // directly must expect values outside 56 to 200.
    EXPECT_EQ(testProgram().services().storage.currentUserPrefs()->datasetTileThumbnailHeight, 30.0);
}

TEST(PriorityAttributes, DecodingNeverFails) {
    // Anything but a JSON array gives an empty list, whether it is an object, a lone string, empty
    // text or no JSON at all. Array elements that are not strings are turned into text, so null
    // becomes "null" and 2.5 becomes "2.5".
    const std::vector<std::pair<QString, QStringList>> cases = {
        {"[]", {}},
        {R"(["a","b"])", {"a", "b"}},
        {R"({"a":["b"]})", {}},
        {"", {}},
        {"not json", {}},
        {R"("text")", {}},
        {R"([1,"x",true,null,2.5])", {"1", "x", "true", "null", "2.5"}},
    };
    for (const auto& [json, keys] : cases) EXPECT_EQ(decodePriorityAttributes(json), keys) << json.toStdString();
    // A quote inside a name has to be escaped, or the stored text would no longer be valid JSON.
    EXPECT_EQ(encodePriorityAttributes({"a \"q\"", "b"}), R"(["a \"q\"","b"])");
}

TEST_F(UserSettingsTest, TenDragStepsWriteOnceAfterTheQuietTime) {
    signIn();
    // Each step comes from a timer of a fifth of the quiet time started after the step before:
    // it runs before that step's quiet time is over, however late the loop gets to them.
    QObject scope;
    int steps = 0;
    // Captures itself by reference so that it can hand itself to the next timer. Ten steps a fifth
    // of the quiet time apart span well over one quiet time, so a wait that did not start again
    // with each change would write midway and fail the check at the top.
    std::function<void()> step = [&] {
        if (steps > 0) {
            EXPECT_EQ(stored().dsListPanelWidth, std::nullopt) << "written early, step " << steps;
        }
        // The call after the tenth step gets this far: it checks once more that nothing was
        // written and starts no further timer.
        if (steps == 10) return;
        ++steps;
        SettingsManager::setDsListPanelWidth(100.0 * steps);
        EXPECT_EQ(SettingsManager::getDsListPanelWidth(), 100.0 * steps);
        EXPECT_TRUE(SettingsManager::hasPendingQuietWrite());
        // scope is the timer's context object: if an assertion leaves the test early, its
        // destruction cancels the timer, which would otherwise run with references to dead locals.
        QTimer::singleShot(SettingsManager::kQuietTime / 5, &scope, step);
    };
    step();
    ASSERT_TRUE(QTest::qWaitFor([&] { return steps == 10; }, 30000));
    EXPECT_EQ(stored().dsListPanelWidth, std::nullopt);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !SettingsManager::hasPendingQuietWrite(); }, 30000));
    // The last step set 100.0 * 10, so 1000 shows that the final width was written and not an
    // earlier one.
    EXPECT_EQ(stored().dsListPanelWidth, 1000.0);
}

TEST_F(UserSettingsTest, TwoValuesWithinTheQuietTimeAreWrittenTogether) {
    signIn();
    // Timers shorter than the quiet time, started after the change before them, run before
    // that change's quiet time is over.
    QObject scope;
    // Set at the end of the inner timer; without it the test could pass although the checks in the
    // timers never ran.
    bool checked = false;
    SettingsManager::setDsListPanelWidth(250);
    EXPECT_EQ(SettingsManager::pendingQuietWriteWait(), SettingsManager::kQuietTime);
    QTimer::singleShot(200, &scope, [&] {
        EXPECT_EQ(stored().dsListPanelWidth, std::nullopt);
        SettingsManager::setJsonPanelWidth(0.4);
        // The second change starts the whole quiet time again.
        EXPECT_EQ(SettingsManager::pendingQuietWriteWait(), SettingsManager::kQuietTime);
        // Fires at least 600 ms after the first change but about 400 ms after the second, so both
        // widths must still be unwritten.
        QTimer::singleShot(400, &scope, [&] {
            const UserPrefs early = stored();
            EXPECT_EQ(early.dsListPanelWidth, std::nullopt);
            EXPECT_EQ(early.jsonPanelWidth, std::nullopt);
            EXPECT_TRUE(SettingsManager::hasPendingQuietWrite());
            checked = true;
        });
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return checked; }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !SettingsManager::hasPendingQuietWrite(); }, 30000));
    // With nothing pending there is no wait to report, which is told apart from a wait of zero.
    EXPECT_EQ(SettingsManager::pendingQuietWriteWait(), std::nullopt);
    UserPrefs s = stored();
    EXPECT_EQ(s.dsListPanelWidth, 250.0);
    EXPECT_EQ(s.jsonPanelWidth, 0.4);
}

TEST_F(UserSettingsTest, AWidthSetJustBeforeTheEndIsWrittenAtTheEnd) {
    signIn();
    SettingsManager::setDsListPanelWidth(320);
    ASSERT_TRUE(SettingsManager::hasPendingQuietWrite());
    // The event loop ends before the quiet time is over.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    qApp->exec();
    // Checked without waiting: the write must be complete by the time exec() returns, since a
    // closing program runs no more timers.
    EXPECT_FALSE(SettingsManager::hasPendingQuietWrite());
    EXPECT_EQ(stored().dsListPanelWidth, 320.0);
}

TEST_F(UserSettingsTest, AnImmediateWriteTakesAPendingWidthAlong) {
    signIn();
    SettingsManager::setJsonPanelWidth(0.7);
    // This setter writes the record as a whole, so the width changed just before goes to disk
    // without its quiet time having passed.
    SettingsManager::setTrackLastFileViewed(false);
    const UserPrefs s = stored();
    EXPECT_EQ(s.jsonPanelWidth, 0.7);
    EXPECT_FALSE(s.trackLastFileViewed);
}

TEST_F(UserSettingsTest, SignInAgainFindsTheSameRecord) {
    signIn();
    // Kept to show that the second sign-in loads the existing record; a newly made one could also
    // answer, but with another id and without the width.
    const auto id = testProgram().services().storage.currentUserPrefs()->id;
    SettingsManager::setMaxTabWidth(222);
    testProgram().services().storage.clearCurrentUserPrefs();
    EXPECT_EQ(SettingsManager::getMaxTabWidth(), std::nullopt);
    signIn();
    EXPECT_EQ(testProgram().services().storage.currentUserPrefs()->id, id);
    EXPECT_EQ(SettingsManager::getMaxTabWidth(), 222);
}

TEST(ValueNotifierTest, ListenersHearOnlyRealChanges) {
    ValueNotifier<int> notifier(0);
    int heard = 0;
    const auto id = notifier.addListener([&] { ++heard; });
    // Setting the value it already holds is no change, so the count stays at 0; the two increments
    // below raise it to 2.
    notifier.setValue(0);
    EXPECT_EQ(heard, 0);
    notifier.setValue(notifier.value() + 1);
    notifier.setValue(notifier.value() + 1);
    EXPECT_EQ(notifier.value(), 2);
    EXPECT_EQ(heard, 2);
    notifier.removeListener(id);
    // The value still changes to 5, but the removed listener must not hear of it.
    notifier.setValue(5);
    EXPECT_EQ(heard, 2);
}

TEST_F(UserSettingsTest, GlobalsStartFromTheStoredPreferences) {
    signIn();
    // Both setters must come before the first use of the notifiers in this process; used earlier,
    // they would start from other preferences.
    SettingsManager::setMaxTabWidth(321);
    SettingsManager::setGalleryImageFitContain(true);
    // Made on first use, from the preferences of that moment.
    EXPECT_EQ(maxTabWidthNotifier().value(), 321);
    EXPECT_TRUE(galleryImageFitContainNotifier().value());
    EXPECT_EQ(attributeOrderNotifier().value(), 0);
    EXPECT_EQ(loggingDirectory(), vardelo::testing::testRoot() + "/local/halvane/kaplet/logs");
    // The folder must be there for whoever asks for the path, so a caller need not create it.
    EXPECT_TRUE(QDir(loggingDirectory()).exists());
}

}  // namespace
