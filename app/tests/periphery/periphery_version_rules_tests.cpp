// The version check's rules without widgets: version precedence, the strict reading of the
// released-versions document, the required rule, the updates list's groups and download
// buttons, the countdown and the shut-down through a fake window service.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include "logging/app_logger.h"
#include "screens/periphery/updates_list.h"
#include "screens/periphery/version_check.h"
#include "screens/periphery/version_info.h"
#include "screens/periphery/version_precedence.h"
#include "test_support.h"
#include "timer_waits.h"

namespace vardelo {
namespace {

// Reduces a comparison result to -1, 0 or 1, so the pairs below rest on the order alone and not on
// how large a number the comparison returns.
int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

TEST(VersionPrecedence, OrdersPairs) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // Numeric parts compare as numbers, so 1.10.0 is above 1.9.0 and beta.2 below beta.11. A
    // numeric identifier ranks below one with letters, and a longer list ranks above its own
    // prefix (alpha < alpha.1 < alpha.beta). A pre-release is below its release even with a build
    // attached. Build parts count here too, although Semantic Versioning ignores them for
    // precedence: 1.4.0 < 1.4.0+build.1 < 1.4.0+build.2. The last row uses 2^64 - 1, the largest
    // value an unsigned 64-bit number can hold.
    const Case cases[] = {
        {"1.2.0", "1.3.0", -1},
        {"1.10.0", "1.9.0", 1},
        {"2.0.0", "1.99.99", 1},
        {"1.2.3", "1.2.3", 0},
        {"1.4.0-beta.2", "1.3.0", 1},
        {"1.4.0-beta.2", "1.4.0", -1},
        {"1.4.0-alpha", "1.4.0-alpha.1", -1},
        {"1.4.0-alpha.1", "1.4.0-alpha.beta", -1},
        {"1.4.0-alpha.beta", "1.4.0-beta", -1},
        {"1.4.0-beta.2", "1.4.0-beta.11", -1},
        {"1.4.0-beta.11", "1.4.0-rc.1", -1},
        {"1.4.0-1", "1.4.0-alpha", -1},
        {"1.4.0-beta.02", "1.4.0-beta.2", 0},
        {"1.4.0", "1.4.0+build.1", -1},
        {"1.4.0+build.1", "1.4.0+build.2", -1},
        {"1.4.0+2", "1.4.0+build", -1},
        {"1.4.0-rc.1+x", "1.4.0", -1},
        {"18446744073709551615.0.0", "1.0.0", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sign(compareVersionTexts(c.a, c.b)), c.expected) << c.a << " vs " << c.b;
        // The swapped pair must give the opposite sign, and 0 must stay 0. A comparison that is
        // right in one direction only would break sorting by it.
        EXPECT_EQ(sign(compareVersionTexts(c.b, c.a)), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST(VersionPrecedence, RefusesOtherForms) {
    // Three numeric parts are required, with no prefix, no trailing space and no empty identifier
    // after "-", "+" or between dots. The last text has a first part above 2^64 - 1 and must be
    // refused rather than wrapped round to a small number.
    for (const char* text : {"unknown", "", "1.2", "1.2.3.4", "1.2.x", "v1.2.3", "1.2.3-", "1.2.3-beta..1",
                             "1.2.3+", "1.2.3-be_ta", "-1.2.3", "1.2.3 ", "99999999999999999999.0.0"}) {
        // The two entry points report the same bad text differently: tryParse returns an empty
        // optional, while the comparison throws even though its other argument is well formed.
        EXPECT_FALSE(SemanticVersion::tryParse(text).has_value()) << text;
        EXPECT_THROW(compareVersionTexts(text, "1.0.0"), VersionTextError) << text;
    }
    // The first "-" starts the pre-release and "+" starts the build, and each is then split at its
    // dots: "beta.2" gives {"beta", "2"}. The digit stays text in these lists.
    const auto parsed = SemanticVersion::tryParse("1.4.0-beta.2+exp.sha.5114f85");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->preRelease, QStringList({"beta", "2"}));
    EXPECT_EQ(parsed->build, QStringList({"exp", "sha", "5114f85"}));
}

// A version record with every required key.
QByteArray record(const QString& extra = {}) {
    // The extra text goes in just before the closing brace, after the last required value, so it
    // has to begin with its own comma.
    return (QStringLiteral(R"({"release_date": "2026-01-10", "status": "stable", "deprecated": false,)"
                           R"( "force_update": false, "changelog": "Fixes")") +
            extra + QStringLiteral("}"))
        .toUtf8();
}

// The two version texts are put between quotes, but the versions argument is pasted in as raw JSON
// and must bring its own braces. That is what lets a test place a malformed record inside an
// otherwise well-formed document.
QByteArray document(const QByteArray& versions, const char* latest = "1.4.0", const char* minimum = "1.0.0") {
    return QByteArray(R"({"latest_version": ")") + latest + R"(", "minimum_supported_version": ")" + minimum +
           R"(", "releases_url": "https://example.invalid/r", "versions": )" + versions + "}";
}

TEST(VersionInfoReading, ReadsRecordsWithOptionalParts) {
    // 1.3.0 has the required keys alone, to show that features and downloads may be left out.
    // 1.4.0 has both, with an explicit null for the rpm link and no macOS entry.
    const QByteArray versions =
        "{\"1.3.0\": " + record() + ", \"1.4.0\": " +
        record(R"(, "features": ["Plots", "Tabs"], "downloads": {"windows": {"url": "https://w"},)"
               R"( "linux": {"deb_url": "https://d", "rpm_url": null}})") +
        "}";
    const VardeloVersionInfo info = VardeloVersionInfo::fromJsonText(document(versions));
    EXPECT_EQ(info.latestVersion, "1.4.0");
    EXPECT_EQ(info.minimumSupportedVersion, "1.0.0");
    // An assertion that ends the test, because the lines below index into the list.
    ASSERT_EQ(info.versions.size(), 2u);
    EXPECT_EQ(info.versions[0].first, "1.3.0");
    EXPECT_TRUE(info.versions[0].second.features.isEmpty());
    EXPECT_FALSE(info.versions[0].second.downloads.windowsUrl);
    const VardeloVersion* latest = info.find("1.4.0");
    ASSERT_NE(latest, nullptr);
    EXPECT_EQ(latest->releaseDate, "2026-01-10");
    EXPECT_EQ(latest->features, QStringList({"Plots", "Tabs"}));
    EXPECT_EQ(latest->downloads.windowsUrl, QString("https://w"));
    EXPECT_EQ(latest->downloads.linuxDebUrl, QString("https://d"));
    // A null link and a platform that is absent altogether both read as no link, so callers have
    // one condition to test.
    EXPECT_FALSE(latest->downloads.linuxRpmUrl);
    EXPECT_FALSE(latest->downloads.macosUrl);
    // Lookup does not accept a shortened version: "1.4" does not find "1.4.0".
    EXPECT_EQ(info.find("1.4"), nullptr);
}

TEST(VersionInfoReading, FailsOnMissingKeysAndWrongTypes) {
    // The first five records each lack one required key. The next three hold a wrong type under a
    // required key, and null counts as wrong there, unlike in a download link. Then come the
    // optional keys, which may be absent but must have the right type when present, down to the
    // elements of features and the url inside a platform. The last is a string where a record
    // object belongs.
    const char* brokenRecords[] = {
        R"({"status": "s", "deprecated": false, "force_update": false, "changelog": "c"})",
        R"({"release_date": "d", "deprecated": false, "force_update": false, "changelog": "c"})",
        R"({"release_date": "d", "status": "s", "force_update": false, "changelog": "c"})",
        R"({"release_date": "d", "status": "s", "deprecated": false, "changelog": "c"})",
        R"({"release_date": "d", "status": "s", "deprecated": false, "force_update": false})",
        R"({"release_date": "d", "status": "s", "deprecated": "no", "force_update": false, "changelog": "c"})",
        R"({"release_date": 3, "status": "s", "deprecated": false, "force_update": false, "changelog": "c"})",
        R"({"release_date": "d", "status": "s", "deprecated": false, "force_update": false, "changelog": null})",
        R"({"release_date": "d", "status": "s", "deprecated": false, "force_update": false, "changelog": "c", "features": "x"})",
        R"({"release_date": "d", "status": "s", "deprecated": false, "force_update": false, "changelog": "c", "features": [1]})",
        R"({"release_date": "d", "status": "s", "deprecated": false, "force_update": false, "changelog": "c", "downloads": []})",
        R"({"release_date": "d", "status": "s", "deprecated": false, "force_update": false, "changelog": "c", "downloads": {"windows": {"url": 5}}})",
        R"("1.4.0")",
    };
    // The document around each record is well formed, so the record is the only thing that can
    // cause the exception. One bad record fails the whole document instead of being skipped.
    for (const char* broken : brokenRecords)
        EXPECT_THROW(VardeloVersionInfo::fromJsonText(document(QByteArray("{\"1.4.0\": ") + broken + "}")),
                     VersionInfoFormatError)
            << broken;

    const QByteArray fine = "{\"1.4.0\": " + record() + "}";
    // These fail at the top level: a root that is not an object, text that is not JSON, each of
    // the four keys missing in turn, or a key holding the wrong type.
    const QByteArray brokenDocuments[] = {
        "[]",
        "not json",
        R"({"minimum_supported_version": "1.0.0", "releases_url": "u", "versions": {}})",
        R"({"latest_version": "1.4.0", "releases_url": "u", "versions": {}})",
        R"({"latest_version": "1.4.0", "minimum_supported_version": "1.0.0", "versions": {}})",
        R"({"latest_version": "1.4.0", "minimum_supported_version": "1.0.0", "releases_url": 1, "versions": {}})",
        R"({"latest_version": "1.4.0", "minimum_supported_version": "1.0.0", "releases_url": "u"})",
        R"({"latest_version": "1.4.0", "minimum_supported_version": "1.0.0", "releases_url": "u", "versions": []})",
        R"({"latest_version": 140, "minimum_supported_version": "1.0.0", "releases_url": "u", "versions": {}})",
    };
    for (const QByteArray& broken : brokenDocuments)
        EXPECT_THROW(VardeloVersionInfo::fromJsonText(broken), VersionInfoFormatError) << broken.toStdString();
    // The control case: the same wrapper with a good record is accepted, so the exceptions above
    // do come from the broken records.
    EXPECT_NO_THROW(VardeloVersionInfo::fromJsonText(document(fine)));
}

// Builds a record without features or downloads. Mind the order of the flags at the call sites:
// version(true) is a forced update, version(false, true) a deprecated one.
VardeloVersion version(bool forceUpdate = false, bool deprecated = false) {
    VardeloVersion v;
    v.releaseDate = "2026-01-10";
    v.status = "stable";
    v.changelog = "Fixes";
    v.forceUpdate = forceUpdate;
    v.deprecated = deprecated;
    return v;
}

// Fills the structure directly instead of through JSON, so the version texts are not checked here.
// Tests use this to pass texts such as "latest" or "next" to the rules.
VardeloVersionInfo info(const char* latest, const char* minimum, VersionList versions) {
    VardeloVersionInfo i;
    i.latestVersion = latest;
    i.minimumSupportedVersion = minimum;
    i.versions = std::move(versions);
    return i;
}

TEST(VersionVerdictRule, RequiredAndOlder) {
    struct Case {
        const char* name;
        const char* running;
        VardeloVersionInfo info;
        bool older;
        bool required;
    };
    // When the running version is listed, its own flags decide and the minimum is not consulted:
    // 1.2.0 below minimum 1.3.0 is not required once it is listed without flags. When it is
    // unlisted, being below the minimum makes the update required, and being exactly at it does
    // not. The older flag is separate and compares with the latest version, so a forced 1.4.0 at
    // latest 1.4.0 is required without being older.
    const Case cases[] = {
        {"unlisted below minimum", "1.2.0", info("1.4.0", "1.3.0", {{"1.4.0", version()}}), true, true},
        {"unlisted at minimum", "1.2.0", info("1.4.0", "1.2.0", {{"1.4.0", version()}}), true, false},
        {"listed and forced at latest", "1.4.0", info("1.4.0", "1.0.0", {{"1.4.0", version(true)}}), false, true},
        {"listed and deprecated", "1.3.0", info("1.4.0", "1.0.0", {{"1.3.0", version(false, true)}}), true, true},
        {"listed without flags below minimum", "1.2.0", info("1.4.0", "1.3.0", {{"1.2.0", version()}}), true, false},
        {"newer than latest", "1.5.0", info("1.4.0", "1.0.0", {}), false, false},
        {"beta below its release", "1.4.0-beta.2", info("1.4.0", "1.0.0", {}), true, false},
    };
    for (const Case& c : cases) {
        const VersionVerdict verdict = judgeVersion(c.running, c.info);
        EXPECT_EQ(verdict.older, c.older) << c.name;
        EXPECT_EQ(verdict.required, c.required) << c.name;
    }
    // A text that cannot be compared, whether the running version or the latest one, gives an
    // exception and not a verdict, so the caller has to handle it.
    EXPECT_THROW(judgeVersion("unknown", info("1.4.0", "1.0.0", {})), VersionTextError);
    EXPECT_THROW(judgeVersion("1.2.0", info("latest", "1.0.0", {})), VersionTextError);
}

TEST(UpdatesListRules, GroupsNewerVersions) {
    // The list is out of order on purpose, since the groups must come back sorted by precedence.
    // It also holds the running version itself, which must be left out, and a release candidate,
    // which belongs to neither group.
    const VardeloVersionInfo i = info("1.4.0", "1.0.0",
                                      {{"1.4.0", version()},
                                       {"1.4.0-rc.1", version()},
                                       {"1.3.0", version()},
                                       {"1.4.0-beta.2", version()},
                                       {"1.2.0", version()},
                                       {"1.3.1", version()},
                                       {"1.2.5-beta.1", version()},
                                       {"1.5.0-beta", version()}});
    const UpdatesListContent content = updatesListContent(i, "1.2.0");
    auto names = [](const VersionList& list) {
        QStringList out;
        for (const auto& [text, record] : list) out << text;
        return out;
    };
    EXPECT_EQ(names(content.stable), QStringList({"1.3.0", "1.3.1", "1.4.0"}));
    // 1.5.0-beta is offered although it lies above the latest version 1.4.0: the groups are
    // bounded below by the running version, not above by the latest.
    EXPECT_EQ(names(content.beta), QStringList({"1.2.5-beta.1", "1.4.0-beta.2", "1.5.0-beta"}));
    EXPECT_EQ(content.introLines,
              QStringList({"Your current Vardelo version is: 1.2.0.", "Update to the latest stable release!"}));

    // 1.5.0 is above its own beta, so nothing in the list is newer. In that case the up-to-date
    // line comes first and the current version second.
    const UpdatesListContent upToDate = updatesListContent(i, "1.5.0");
    EXPECT_TRUE(upToDate.stable.empty());
    EXPECT_TRUE(upToDate.beta.empty());
    EXPECT_EQ(upToDate.introLines,
              QStringList({"\nYou are up to date! No new stable or beta versions are yet available.",
                           "Your current Vardelo version is: 1.5.0."}));

    // Only a release candidate is newer: no group, but not up to date either.
    const UpdatesListContent rcOnly = updatesListContent(i, "1.4.0-beta.9");
    // 1.4.0 is newer than its own beta.9, so the stable group has an entry here. The list with a
    // candidate alone is the next one.
    EXPECT_EQ(names(rcOnly.stable), QStringList({"1.4.0"}));
    const UpdatesListContent onlyRc = updatesListContent(info("1.4.0", "1.0.0", {{"1.4.0-rc.1", version()}}), "1.3.0");
    EXPECT_TRUE(onlyRc.stable.empty());
    EXPECT_TRUE(onlyRc.beta.empty());
    // The intro follows from whether something newer exists, not from whether a group has entries,
    // so empty groups may stand beside the request to update.
    EXPECT_EQ(onlyRc.introLines.last(), kUpdateToLatest);

    EXPECT_THROW(updatesListContent(i, "unknown"), VersionTextError);
    // A single listed version that cannot be compared fails the whole list; it is not dropped
    // silently.
    EXPECT_THROW(updatesListContent(info("1.4.0", "1.0.0", {{"next", version()}}), "1.2.0"), VersionTextError);
}

TEST(UpdatesListRules, DownloadButtonsByPlatform) {
    VardeloVersion all = version();
    all.downloads.windowsUrl = "https://w";
    all.downloads.macosUrl = "https://m";
    all.downloads.linuxAppImageUrl = "https://a";
    all.downloads.linuxDebUrl = "https://d";
    all.downloads.linuxRpmUrl = "https://r";
    // Joins label and address into one text, so that a comparison also catches a label paired with
    // the wrong link.
    auto texts = [](const std::vector<DownloadLink>& links) {
        QStringList out;
        for (const auto& l : links) out << l.text + " -> " + l.url;
        return out;
    };
    EXPECT_EQ(texts(downloadLinks("1.4.0", all, DownloadPlatform::windows)),
              QStringList({"Download version 1.4.0 -> https://w"}));
    EXPECT_EQ(texts(downloadLinks("1.4.0", all, DownloadPlatform::macos)),
              QStringList({"Download version 1.4.0 -> https://m"}));
    // The platform "other" gets the Linux packages, one button for each link present, in the fixed
    // order AppImage, DEB, RPM.
    EXPECT_EQ(texts(downloadLinks("1.4.0", all, DownloadPlatform::other)),
              QStringList({"Download AppImage 1.4.0 -> https://a", "Download DEB 1.4.0 -> https://d",
                           "Download RPM 1.4.0 -> https://r"}));
    VardeloVersion rpmOnly = version();
    rpmOnly.downloads.linuxRpmUrl = "https://r";
    EXPECT_EQ(texts(downloadLinks("1.4.0", rpmOnly, DownloadPlatform::other)),
              QStringList({"Download RPM 1.4.0 -> https://r"}));
    // A platform without a link gets no button; links of another platform are not used in its
    // place.
    EXPECT_TRUE(downloadLinks("1.4.0", rpmOnly, DownloadPlatform::windows).empty());
    // Holds only when the tests run on a platform that is neither Windows nor macOS.
    EXPECT_EQ(currentDownloadPlatform(), DownloadPlatform::other);
}

TEST(UpdatesListRules, VersionEntryText) {
    VardeloVersion v = version();
    v.features = {"Plots", "Tabs"};
    // The heading joins the version text with the release date, the changelog is passed on as it
    // is, and each feature becomes a line with a bullet in front. Without features there are no
    // lines at all.
    const VersionEntryText text = versionEntryText("1.4.0", v);
    EXPECT_EQ(text.heading, "Version 1.4.0 (2026-01-10)");
    EXPECT_EQ(text.changelog, "Fixes");
    EXPECT_EQ(text.featureLines, QStringList({"• Plots", "• Tabs"}));
    EXPECT_TRUE(versionEntryText("1.4.0", version()).featureLines.isEmpty());
}

TEST(Countdown, Texts) {
    struct Case {
        int seconds;
        const char* text;
    };
    // Minutes and seconds are padded to two digits, and minutes never roll over into hours: 6000
    // seconds are 100 minutes, shown as "100:00".
    for (const Case& c : {Case{300, "05:00"}, Case{61, "01:01"}, Case{59, "00:59"}, Case{0, "00:00"},
                          Case{600, "10:00"}, Case{6000, "100:00"}})
        EXPECT_EQ(formatCountdown(c.seconds), c.text) << c.seconds;
    EXPECT_EQ(countdownText(61), "The app will shut down in 01:01 minutes.");
}

// Records the shut-down's steps; the window manager may refuse.
class FakeShutdown : public AppShutdownService {
public:
    void closeMainWindow() override {
        // Recorded before the exception, so a refused close still shows up as a step and the order
        // of the calls can be checked in both cases.
        steps << "close";
        if (refuseClose) throw std::runtime_error("the window manager refused");
    }
    void endApplication() override { steps << "end"; }
    QStringList steps;
    bool refuseClose = false;
};

// Log events kept in memory.
class MemoryOutput : public applog::LogOutput {
public:
    // The list is borrowed, not owned, and has to outlive the logger that holds this output.
    explicit MemoryOutput(QStringList* lines) : lines_(lines) {}
    // Joins the lines of one event into one entry, so the size of the list counts events, however
    // many lines each one prints.
    void output(const QStringList& lines) override { lines_->append(lines.join('\n')); }

private:
    QStringList* lines_;
};

// Gives each test a fresh set of fakes for the model. The leading "::" matters: inside this
// namespace a plain "testing" finds the project's own helpers, not GoogleTest.
class VersionCheckerModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ensureApp();
        // The flag is shared by the whole process and returned by reference. It is cleared before
        // and after each test, or one test's offer would suppress the offer in the next.
        updatesDialogOfferedThisRun() = false;
        log_ = std::make_unique<applog::AppLogger>(std::make_unique<applog::MyFilter>(),
                                                   std::make_unique<MemoryOutput>(&logged_));
    }
    void TearDown() override { updatesDialogOfferedThisRun() = false; }

    // The functions capture the fixture and read its fields at each call, so a test can change
    // status_, info_, failure_ or running_ after the model is built and the next check sees it.
    // The futures are already finished when returned, which lets the tests look at results
    // straight after checkVersion() without running an event loop. The model must not outlive the
    // fixture.
    VersionCheckerModel::Deps deps() {
        VersionCheckerModel::Deps d;
        d.probe = [this] {
            ++probes_;
            return rest::Future<rest::Unit>::ready(rest::Unit{});
        };
        d.status = [this] { return status_; };
        d.fetch = [this] {
            // Counted before the failure branch, so failed fetches count as well.
            ++fetches_;
            if (failure_) return rest::Future<VardeloVersionInfo>::failed(std::runtime_error(*failure_));
            return rest::Future<VardeloVersionInfo>::ready(info_);
        };
        d.runningVersion = [this] { return running_; };
        d.shutdown = &shutdown_;
        d.log = log_.get();
        return d;
    }
    bool loggedContains(const QString& text) const {
        for (const QString& entry : logged_)
            if (entry.contains(text)) return true;
        return false;
    }

    std::optional<ConnectionStatus> status_ = ConnectionStatus::connected;
    // With running_ at 1.2.0, unlisted and below the minimum 1.3.0, the default state is a
    // required update. Tests of other outcomes replace info_ or running_.
    VardeloVersionInfo info_ = info("1.4.0", "1.3.0", {{"1.4.0", version()}});
    std::optional<std::string> failure_;
    QString running_ = "1.2.0";
    FakeShutdown shutdown_;
    QStringList logged_;
    // Declared after logged_ so that it is destroyed first: its output holds a pointer to that
    // list.
    std::unique_ptr<applog::AppLogger> log_;
    int probes_ = 0;
    int fetches_ = 0;
};

TEST_F(VersionCheckerModelTest, RequiredUpdateShowsOnceWhileOpenAndCountsDownToShutdown) {
    VersionCheckerModel model(deps());
    int shown = 0;
    QObject::connect(&model, &VersionCheckerModel::requiredUpdateFound, [&] { ++shown; });
    QList<int> values;
    QObject::connect(&model, &VersionCheckerModel::countdownChanged, [&](int v) { values << v; });
    model.setCountdownInterval(60 * 60 * 1000);  // ticks by hand below

    model.checkVersion();
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(model.requiredDialogShowing());
    EXPECT_TRUE(model.countdownRunning());
    EXPECT_EQ(model.countdownValue(), 300);
    model.checkVersion();
    EXPECT_EQ(shown, 1) << "a showing dialog is not shown twice";
    // Closing the dialog only permits it to be shown again; the countdown keeps running.
    model.requiredDialogClosed();
    model.checkVersion();
    EXPECT_EQ(shown, 2) << "the next check shows it again";

    // A version that stops being required does not stop the countdown.
    info_ = info("1.4.0", "1.0.0", {{"1.4.0", version()}});
    // 1.2.0 is now above the minimum, so this check finds no required update and the dialog stays
    // away.
    model.requiredDialogClosed();
    model.checkVersion();
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(model.countdownRunning());

    // The first tick gives 299 and the 300th gives 0, which makes 300 signals. The starting value
    // 300 is not signalled, so a view has to read countdownValue() for it. Shut-down comes with
    // tick 301, which leaves 0 on display for one interval.
    for (int i = 0; i < 300; ++i) model.countdownTick();
    EXPECT_EQ(model.countdownValue(), 0);
    EXPECT_EQ(values.size(), 300);
    EXPECT_EQ(values.first(), 299);
    EXPECT_TRUE(shutdown_.steps.isEmpty()) << "no shut-down at 0 itself";
    model.countdownTick();
    EXPECT_EQ(shutdown_.steps, QStringList({"close", "end"}));
    EXPECT_TRUE(loggedContains("Shutting down the app due to required update."));
    // No longer required but still older: that check offered the updates dialog.
    EXPECT_TRUE(updatesDialogOfferedThisRun());
}

TEST_F(VersionCheckerModelTest, CountdownTimerEndsTheApplicationEvenWhenTheWindowRefuses) {
    shutdown_.refuseClose = true;
    VersionCheckerModel model(deps());
    constexpr int tickMs = 1;
    // Set before the check, because the check is what starts the countdown.
    model.setCountdownInterval(tickMs);
    model.checkVersion();
    // The real timer has to fire 301 times, so the wait runs the event loop and has a generous
    // limit. Two steps mean that the application was ended although closing the window threw.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shutdown_.steps.size() == 2; }, 30000));
    EXPECT_EQ(shutdown_.steps, QStringList({"close", "end"}));
    EXPECT_TRUE(loggedContains("the window manager refused"));
    // A countdown still running would have ticked again by the time its interval has come
    // due several times more.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(vardelo::testing::waitPastTimerOf(tickMs));
    EXPECT_EQ(shutdown_.steps.size(), 2) << "the timer stops after the shut-down";
}

TEST_F(VersionCheckerModelTest, OffersUpdatesOncePerRun) {
    // The minimum equals the running version, so the update is not required, but 1.2.0 is still
    // older than 1.4.0. This is the case that leads to an offer.
    info_ = info("1.4.0", "1.2.0", {{"1.4.0", version()}});
    int offered = 0;
    {
        VersionCheckerModel first(deps());
        QObject::connect(&first, &VersionCheckerModel::updatesOffered, [&] { ++offered; });
        first.checkVersion();
        first.checkVersion();
        EXPECT_FALSE(first.requiredDialogShowing());
        EXPECT_FALSE(first.countdownRunning());
    }
    // A new model must stay quiet as well: the offer is remembered for the process, not in the
    // model that made it.
    VersionCheckerModel second(deps());
    QObject::connect(&second, &VersionCheckerModel::updatesOffered, [&] { ++offered; });
    second.checkVersion();
    EXPECT_EQ(offered, 1);
    EXPECT_TRUE(updatesDialogOfferedThisRun());

    // Up to date: nothing offered.
    updatesDialogOfferedThisRun() = false;
    running_ = "1.4.0";
    // The flag was cleared just above, so only the verdict "not older" can hold the offer back
    // here.
    second.checkVersion();
    EXPECT_EQ(offered, 1);
    EXPECT_FALSE(updatesDialogOfferedThisRun());
}

TEST_F(VersionCheckerModelTest, NoConnectionOrFailuresDoNothingButLog) {
    VersionCheckerModel model(deps());
    int signals_ = 0;
    QObject::connect(&model, &VersionCheckerModel::requiredUpdateFound, [&] { ++signals_; });
    QObject::connect(&model, &VersionCheckerModel::updatesOffered, [&] { ++signals_; });

    for (auto status : {std::optional<ConnectionStatus>{}, std::optional(ConnectionStatus::disconnected)}) {
        status_ = status;
        model.checkVersion();
    }
    // With an unknown or lost connection the check still probes, but it stops before the fetch and
    // logs nothing, since being offline is not an error here.
    EXPECT_EQ(probes_, 2);
    EXPECT_EQ(fetches_, 0);
    EXPECT_TRUE(logged_.isEmpty());

    status_ = ConnectionStatus::connected;
    failure_ = "version info: the key \"changelog\" is missing";
    // This check fails in the fetch, the one after it in judging the running version. Both end in
    // a log entry with the exception's text, and neither raises a signal or starts the countdown.
    model.checkVersion();
    failure_.reset();
    running_ = "unknown";
    model.checkVersion();
    EXPECT_EQ(signals_, 0);
    EXPECT_FALSE(model.countdownRunning());
    ASSERT_EQ(logged_.size(), 2);
    EXPECT_TRUE(logged_[0].contains("Error checking version: version info: the key \"changelog\" is missing"));
    EXPECT_TRUE(logged_[1].contains("Error checking version: the version text \"unknown\" cannot be compared"));
}

// A host that stays away, or a document that stays unjudgeable, writes one line of the log for
// the whole run, without frames, until a check gets past that point again.
TEST_F(VersionCheckerModelTest, ARunOfFailedChecksLogsOneLineWithoutATrace) {
    VersionCheckerModel model(deps());
    const QString mark = applog::PrettyPrinter::levelMark(applog::Level::error) + QLatin1Char(' ');
    const QString unreachable = QStringLiteral("the host did not answer");
    // Compared below with the whole entry, so a stack trace or an extra line would fail the test.
    const QString readLine = mark + QStringLiteral("Error checking version: ") + unreachable;
    const QString judgeLine =
        mark + QStringLiteral("Error checking version: the version text \"unknown\" cannot be compared");
    struct Step {
        const char* label;
        bool reachable;
        QString running;
        QStringList logged;  // all lines so far
    };
    // 1.4.0 is the latest version: judged, nothing to do.
    const Step steps[] = {
        {"failed reads", false, "1.4.0", {readLine}},
        {"read and judged", true, "1.4.0", {readLine}},
        {"failed reads again", false, "1.4.0", {readLine, readLine}},
        {"documents that cannot be judged", true, "unknown", {readLine, readLine, judgeLine}},
        {"failed reads between them", false, "unknown", {readLine, readLine, judgeLine, readLine}},
        {"still not judged", true, "unknown", {readLine, readLine, judgeLine, readLine}},
        {"judged", true, "1.4.0", {readLine, readLine, judgeLine, readLine}},
        {"not judged again", true, "unknown", {readLine, readLine, judgeLine, readLine, judgeLine}},
    };
    // The table shows two separate memories. A failed read is logged once and then stays silent
    // until a read succeeds, even if that document cannot be judged. A failed judgement is logged
    // once and stays silent until one succeeds; failed reads in between do not reset it. So the
    // fifth step logs the read again, while the sixth logs nothing.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        running_ = step.running;
        if (step.reachable)
            failure_.reset();
        else
            failure_ = unreachable.toStdString();
        const int before = fetches_;
        for (int i = 0; i < 10; ++i) model.checkVersion();
        // All ten checks reach the fetch: repeated failures silence the log, not the checking.
        EXPECT_EQ(fetches_, before + 10);
        EXPECT_EQ(logged_, step.logged);
    }
    EXPECT_FALSE(model.countdownRunning());
}

TEST_F(VersionCheckerModelTest, PeriodicChecksStopWithTheModel) {
    // Held by pointer so that the test can destroy the model while its timer is active.
    auto model = std::make_unique<VersionCheckerModel>(deps());
    constexpr int intervalMs = 5;
    model->setCheckInterval(intervalMs);
    updatesDialogOfferedThisRun() = true;
    model->start();
    EXPECT_EQ(fetches_, 1) << "a check at once";
    // One check came from start() itself, so a count of 3 proves that the timer fired at least
    // twice and that the checks do repeat.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fetches_ >= 3; }, 30000));
    model.reset();
    const int after = fetches_;
    // The check interval has come due several times since.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(vardelo::testing::waitPastTimerOf(intervalMs));
    EXPECT_EQ(fetches_, after);
}

TEST_F(VersionCheckerModelTest, AnswerArrivingAfterTheModelIsGoneIsDropped) {
    rest::Promise<VardeloVersionInfo> pending;
    auto d = deps();
    // Replaces the ready answer with one the test controls, so the check is still waiting when the
    // model goes away.
    d.fetch = [&] { return pending.future(); };
    auto model = std::make_unique<VersionCheckerModel>(d);
    auto done = model->checkVersion();
    model.reset();
    // The answer describes a required update, so acting on it would mean using a destroyed model.
    pending.resolve(info_);
    // The caller's future still finishes, so code waiting for the check is not left hanging when
    // the model is gone.
    EXPECT_TRUE(done.isFinished());
    EXPECT_TRUE(shutdown_.steps.isEmpty());
}

}  // namespace
}  // namespace vardelo
