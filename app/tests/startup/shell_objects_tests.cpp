// Two sets of the shell's objects in one process, each over a loopback sync agent of its
// own: what one set holds or does never reaches the other.
#include <gtest/gtest.h>

#include <QImage>
#include <QKeyEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "services/onboarding/sync_tour.h"
#include "startup/shell_objects.h"
#include "sync/active_sync_agent_notifier.h"
#include "sync_agent_fake.h"
#include "test_support.h"

using namespace vardelo;

namespace {

nlohmann::ordered_json statusWithIteration(int iteration) {
    return {{"status",
             {{"sync_api_service", "running"},
              {"sync_agent_service", "not_enabled"},
              {"sync_agent_status", "running"},
              {"sync_iteration_count", iteration},
              {"last_update", "2024-06-01T00:00:00Z"}}}};
}

sync_client::SyncAgentConfig agentAt(const fakes::SyncAgentFake& agent) {
    return sync_client::SyncAgentConfig(QStringLiteral("own"), QStringLiteral("Own"), agent.baseUrl() + "/");
}

}  // namespace

TEST(ShellObjects, TwoSetsSideBySideShareNoState) {
    vardelo::testing::ensureApp();
    fakes::SyncAgentFake agentA;
    fakes::SyncAgentFake agentB;
    agentA.start();
    agentB.start();
    agentA.seed(statusWithIteration(7));
    agentB.seed(statusWithIteration(42));

    ShellObjects a;
    ShellObjects b;

    // The sync gateways: each its own HTTP client, its own agent.
    a.sync.applyAgentConfig(agentAt(agentA));
    b.sync.applyAgentConfig(agentAt(agentB));
    EXPECT_NE(&a.sync.client().httpClient(), &b.sync.client().httpClient());
    auto statusA = a.sync.getSyncStatus();
    auto statusB = b.sync.getSyncStatus();
    EXPECT_EQ(statusA.get(10000)->syncIterationCount(), 7);
    EXPECT_EQ(statusB.get(10000)->syncIterationCount(), 42);
    EXPECT_EQ(agentA.requests().size(), 1u);
    EXPECT_EQ(agentB.requests().size(), 1u);
    // The active-agent model re-points the gateway it is given, and only that one.
    {
        ActiveSyncAgentNotifier agents(a.sync);
        EXPECT_EQ(a.sync.client().httpClient().options().baseUrl, agents.activeAgent().url());
        EXPECT_EQ(b.sync.client().httpClient().options().baseUrl, agentB.baseUrl() + "/");
    }

    // The tours: a step, a run, the Escape key and the sync page's starter stay in their set.
    QWidget window;
    window.resize(800, 600);
    auto* target = new QPushButton(QStringLiteral("Target"), &window);
    target->setGeometry(20, 20, 120, 32);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QString tour = onboarding::SyncTour::pageTourName;
    int dismissedA = 0;
    a.tour.registerTour(tour, [] {}, [&] { ++dismissedA; });
    onboarding::buildTourShowcase(a.tour, target, &window, QStringLiteral("A step."), QStringLiteral("own-step"), tour,
                                  QStringLiteral("Step"));
    EXPECT_TRUE(a.tour.hasStep(QStringLiteral("own-step")));
    EXPECT_FALSE(b.tour.hasStep(QStringLiteral("own-step")));
    EXPECT_FALSE(b.tour.isRegistered(tour));
    onboarding::SyncTourKeyboard::ensureInstalled(a.tour, a.keys);
    EXPECT_TRUE(onboarding::SyncTourKeyboard::isInstalled(a.tour));
    EXPECT_FALSE(onboarding::SyncTourKeyboard::isInstalled(b.tour));
    int started = 0;
    onboarding::SyncPageTourLauncher::publish(a.tour, &window, [&] { ++started; });
    EXPECT_TRUE(onboarding::SyncPageTourLauncher::hasStarter(a.tour));
    EXPECT_FALSE(onboarding::SyncPageTourLauncher::hasStarter(b.tour));
    onboarding::SyncPageTourLauncher::notifyOpened(b.tour);
    EXPECT_EQ(started, 0);
    onboarding::SyncPageTourLauncher::notifyOpened(a.tour);
    EXPECT_EQ(started, 1);
    a.tour.start(tour, {QStringLiteral("own-step")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.tour.isStepShown(tour); }, 30000));
    EXPECT_FALSE(b.tour.isStepShown(tour));
    const QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The other set's key filter has no tour handler: the shown step stays.
    EXPECT_FALSE(b.keys.dispatch(escape));
    EXPECT_TRUE(a.tour.isStepShown(tour));
    EXPECT_TRUE(a.keys.dispatch(escape));
    EXPECT_FALSE(a.tour.isStepShown(tour));
    EXPECT_EQ(dismissedA, 1);

    // The key filters: a handler of one is not run by the other.
    int heard = 0;
    const auto id = a.keys.addHandler([&](const QKeyEvent&) { return ++heard > 0; });
    const QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    EXPECT_FALSE(b.keys.dispatch(key));
    EXPECT_EQ(heard, 0);
    EXPECT_TRUE(a.keys.dispatch(key));
    EXPECT_EQ(heard, 1);
    a.keys.removeHandler(id);

    // The preference stores: their own files, users and last viewed files.
    QTemporaryDir nosqlA;
    QTemporaryDir nosqlB;
    a.storage.initialize(nosqlA.path());
    b.storage.initialize(nosqlB.path());
    EXPECT_NE(a.storage.storeDirectory(), b.storage.storeDirectory());
    a.storage.loadUserPrefs(QStringLiteral("srv::alice"));
    b.storage.loadUserPrefs(QStringLiteral("srv::bob"));
    a.storage.saveLastViewed(QStringLiteral("d1"), QStringLiteral("file-of-alice"));
    EXPECT_EQ(b.storage.getLastViewed(QStringLiteral("d1")), std::nullopt);
    b.storage.saveLastViewed(QStringLiteral("d1"), QStringLiteral("file-of-bob"));
    EXPECT_EQ(a.storage.getLastViewed(QStringLiteral("d1")), QStringLiteral("file-of-alice"));
    EXPECT_EQ(a.storage.currentUserKey(), QStringLiteral("srv::alice"));
    EXPECT_EQ(b.storage.currentUserKey(), QStringLiteral("srv::bob"));

    // The licence texts.
    a.licences.addSource([] { return std::vector<LicenceEntry>{{{QStringLiteral("pkg")}, QStringLiteral("text")}}; });
    EXPECT_EQ(a.licences.sourceCount(), 1u);
    EXPECT_EQ(b.licences.sourceCount(), 0u);

    // The decoded tile thumbnails: a decode in one is neither held nor told by the other.
    QTemporaryDir pictures;
    const QString png = pictures.path() + "/tile.png";
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(png));
    QSignalSpy readyA(&a.thumbnails, &TileThumbnailImageCache::imageReady);
    QSignalSpy readyB(&b.thumbnails, &TileThumbnailImageCache::imageReady);
    const TileThumbnailImage tile(png, 32);
    EXPECT_FALSE(a.thumbnails.find(tile).has_value());
    ASSERT_TRUE(readyA.wait(30000));
    EXPECT_TRUE(a.thumbnails.find(tile).has_value());
    EXPECT_EQ(readyB.count(), 0);
    EXPECT_FALSE(b.thumbnails.find(tile).has_value());
    ASSERT_TRUE(readyB.wait(30000));

    // The logging facilities: a record log of one's own, or none.
    QTemporaryDir logs;
    a.logging.initLog2File(QDir(logs.path()));
    EXPECT_NE(a.logging.writer(), nullptr);
    EXPECT_EQ(b.logging.writer(), nullptr);
    EXPECT_FALSE(b.logging.addWorkerLogger().has_value());
    a.logging.shutdown();
}
