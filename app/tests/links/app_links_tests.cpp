// Links of the program's own scheme: what they open, what they explain, and that only a
// UUID ever reaches the local database or the server. Against the loopback Kaplet server
// and a local database file of the test's own.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "timer_waits.h"
#include "widgets/titled_dialog.h"

#include <QApplication>
#include <QMetaMethod>
#include <QMessageBox>
#include <QPushButton>

#include "gateway/dataset_refresh.h"
#include "dataset_views_support.h"
#include "settings/globals.h"
#include "models/opened_datasets.h"
#include "platform/link_delivery.h"
#include "screens/home/browser_app.h"
#include "screens/home/home_page.h"
#include "screens/home/home_route.h"
#include "screens/home/vardelo_pages.h"
#include "ui_common/snack_bar.h"
#include "screens/links/app_links_widget.h"
#include "startup/composition_root.h"
#include "startup/session_wiring.h"
#include "utils/safe_paths.h"
#include "test_program.h"

namespace vardelo::testing {
namespace {

// The first two UUIDs open as datasets in these tests. The third is just as well formed but has no
// dataset behind it, so it gets past the UUID check and is refused by the server.
const QString kFirst = QStringLiteral("5e7c1a00-0000-4000-8000-000000000101");
const QString kSecond = QStringLiteral("5e7c1a00-0000-4000-8000-000000000102");
const QString kUnknown = QStringLiteral("5e7c1a00-0000-4000-8000-0000000009ff");

// Drives AppLinksModel without any widget. The lookup and the dialog are handed in as functions
// that record their calls, so a test can tell a link that was refused at once from one that went
// on to the datasets.
class AppLinks : public DatasetViewsTest {
protected:
    void SetUp() override {
        DatasetViewsTest::SetUp();
        AppLinksModel::Deps deps;
        deps.lookup = [this](std::string uuid) {
            // The copy is taken first, because the text itself is moved into the real lookup
            // below.
            lookups.push_back(uuid);
            // Counted once the link's own steps on the answer have run.
            rest::Promise<DatasetDBPtr> seen;
            // The model waits on a promise of the fixture's own, not on the lookup's future.
            // Resolving it before raising lookupsDone lets a test see that the answer has been
            // passed on, even when the model is gone by then.
            datasets().getDatasetDBFromUuid(std::move(uuid)).onFinished([this, seen](const rest::Future<DatasetDBPtr>& f) {
                if (f.hasError())
                    seen.reject(f.error());
                else
                    seen.resolve(f.value());
                ++lookupsDone;
            });
            return seen.future();
        };
        // Messages are kept in the order they come, and no window opens, so a refusal can be
        // checked as soon as onUrireceived returns.
        deps.showNoDatasetDialog = [this](const QString& message) { dialogs.append(message); };
        model = std::make_unique<AppLinksModel>([this] { return &opened; }, deps);
        // Requests made while the base fixture set itself up must not count, as several tests
        // expect exactly zero or one.
        server->clearRequests();
    }
    void TearDown() override {
        // The model holds functions that point into this fixture and its datasets, so it goes
        // before the base class takes those down.
        model.reset();
        DatasetViewsTest::TearDown();
    }

    // Requests that reached the server for a dataset.
    std::size_t datasetRequests() { return requestsTo("GET", "/api/v2/dataset/").size(); }
    // Waits until the link's lookup has ended in a tab or a dialog.
    bool settled(std::size_t tabs, int dialogCount) {
        // Both counts must match at the same moment. An unexpected dialog beside the expected tab
        // therefore makes the wait run out and return false, rather than pass unnoticed.
        return waitUntil([&] { return opened.openedDatasets().size() == tabs && dialogs.size() == dialogCount; }, 30000);
    }
    // No selected tab gives an empty text, so a comparison with a UUID fails cleanly instead of
    // reading through a null pointer.
    QString currentUuid() const { return opened.currentViewDataset() ? opened.currentViewDataset()->uuid() : QString(); }

    OpenedDatasetsNotifier opened;
    std::unique_ptr<AppLinksModel> model;
    // UUIDs exactly as the model passed them on, which shows the form it brought them into.
    std::vector<std::string> lookups;
    int lookupsDone = 0;
    QStringList dialogs;
};

// Four spellings of one UUID must end in the same tab. Path segments after the UUID and the query
// have no influence.
TEST_F(AppLinks, ADatasetLinkOpensTheDatasetInANewTab) {
    struct Case {
        const char* name;
        QString link;
    };
    const std::vector<Case> cases = {
        {"plain", "vardelo://host/dataset/" + kFirst},
        {"with a query and more segments", "vardelo://host/dataset/" + kFirst + "/extra?view=1&x=2"},
        {"without dashes", "vardelo://host/dataset/" + QString(kFirst).remove('-')},
        {"in capitals", "vardelo://host/dataset/" + kFirst.toUpper()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the second case would find the dataset already open, select its tab and
        // make no lookup, and the check of lookups below would fail.
        opened.removeAllDatasets();
        lookups.clear();
        model->onUrireceived(c.link);
        ASSERT_TRUE(settled(1, 0)) << dialogs.join("\n").toStdString();
        EXPECT_EQ(currentUuid(), kFirst);
        EXPECT_FALSE(opened.isLiveTabSelected());
        EXPECT_EQ(opened.currentViewDataset()->dataset()->name, "Sample A diffraction");
        // One lookup per link, dashed and in lower case whatever the link had: 5E7C1A00-0000-...
        // and 5e7c1a000000... both arrive as 5e7c1a00-0000-....
        EXPECT_EQ(lookups, std::vector<std::string>({kFirst.toStdString()}));
    }
    EXPECT_EQ(server->requests().back().queryValue("dataset_uuid"), kFirst.toStdString());
}

// A link is understood when its path starts with the segment dataset and a further segment
// follows. These links miss one or the other, and the message repeats the link as it was received.
TEST_F(AppLinks, ALinkThatCannotBeInterpretedSaysSoAndAsksNobody) {
    const QStringList links = {
        "vardelo://dataset/" + kFirst,  // "dataset" is the host here
        "vardelo://host/dataset",
        "vardelo://host/",
        "vardelo://host/datasets/" + kFirst,
        "vardelo:",
    };
    for (const QString& link : links) {
        SCOPED_TRACE(link.toStdString());
        dialogs.clear();
        model->onUrireceived(link);
        // No waiting here: the refusal has to be there when onUrireceived returns, since nothing
        // is looked up.
        ASSERT_EQ(dialogs.size(), 1);
        EXPECT_EQ(dialogs[0], "Could not interpret the link " + link);
    }
    // Checked once after the loop, so these hold for all five links together.
    EXPECT_TRUE(lookups.empty());
    EXPECT_EQ(datasetRequests(), 0u);
    EXPECT_TRUE(opened.openedDatasets().empty());
}

// The counterpart of the malformed texts below: this UUID has the right form, so exactly one
// request goes out before the message is shown.
TEST_F(AppLinks, AnUnknownUuidShowsTheNoDatasetMessage) {
    model->onUrireceived("vardelo://host/dataset/" + kUnknown);
    ASSERT_TRUE(settled(0, 1));
    EXPECT_EQ(dialogs[0], "There is no dataset that you have access to which matches the uuid " + kUnknown + ".");
    EXPECT_EQ(datasetRequests(), 1u);  // the server's refusal counts as not found
}

// A text in the place of the UUID that is not one gets the same answer as an unknown dataset, but
// without a lookup. The last entry leaves a link ending in a slash: that counts as an empty UUID,
// whereas the same link without the slash cannot be interpreted at all.
TEST_F(AppLinks, AMalformedUuidNeverReachesTheDatabaseOrTheServer) {
    const QStringList texts = {
        "..",
        "%2E%2E%2Fetc",
        "' OR 1=1 --",
        "5e7c1a00-0000-4000-8000-00000000010",      // one digit short
        "5e7c1a00-0000-4000-8000-0000000001011",    // one too many
        "5e7c1a0000004000-8000-000000000101",       // dashes partly left out
        "5e7c1a00000040008000000000000101ab",       // 34 digits
        "5e7c1a00-0000-4000-8000-00000000010g",     // not hexadecimal
        "",
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        dialogs.clear();
        model->onUrireceived("vardelo://host/dataset/" + text);
        ASSERT_EQ(dialogs.size(), 1);
        // Only the start is compared, which leaves open how the message shows an escaped text such
        // as %2E%2E%2Fetc.
        EXPECT_TRUE(dialogs[0].startsWith("There is no dataset that you have access to which matches the uuid "))
            << dialogs[0].toStdString();
    }
    EXPECT_TRUE(lookups.empty());
    EXPECT_EQ(datasetRequests(), 0u);
}

// The three UUID helpers are held against the same texts, so that they cannot drift apart:
// dashedUuidText gives a value exactly where the wider form of isUuidText says yes.
TEST(UuidForms, DashedAndUndashedTexts) {
    struct Case {
        std::string text;
        // Expected from isUuidText when no form is named: the dashed form is the default, and the
        // undashed one has to be asked for.
        bool dashedOnly;
        bool eitherForm;
        // The dashed, lower-case text, or nothing when the input has neither form.
        std::optional<QString> dashed;
    };
    const std::string d = "5e7c1a00-0000-4000-8000-000000000101";
    // The undashed form is exactly 32 hexadecimal digits, dashed after digits 8, 12, 16 and 20.
    // With 31 or 33 digits, some of the dashes, or another character in the place of a dash, a
    // text has neither form.
    const std::vector<Case> cases = {
        {d, true, true, QString::fromStdString(d)},
        {"5E7C1A00-0000-4000-8000-00000000ABCD", true, true, QString("5e7c1a00-0000-4000-8000-00000000abcd")},
        {"5e7c1a00000040008000000000000101", false, true, QString::fromStdString(d)},
        {"5E7C1A00000040008000000000000101", false, true, QString::fromStdString(d)},
        {"5e7c1a0000004000800000000000010", false, false, std::nullopt},
        {"5e7c1a00000040008000000000000101a", false, false, std::nullopt},
        {"5e7c1a00-000040008000000000000101", false, false, std::nullopt},
        {"5e7c1a00x0000-4000-8000-000000000101", false, false, std::nullopt},
        {"../../5e7c1a00-0000-4000-8000-0000000", false, false, std::nullopt},
        {"", false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isUuidText(c.text), c.dashedOnly);
        EXPECT_EQ(isUuidText(c.text, UuidForm::dashedOrUndashed), c.eitherForm);
        EXPECT_EQ(dashedUuidText(c.text), c.dashed);
    }
    // The same undashed text is refused by default and accepted with the wider form, so a caller
    // that builds a path from the dashed form does not get the other one by accident.
    EXPECT_THROW(requireUuidText("5e7c1a00000040008000000000000101", "File UUID"), UnsafePathException);
    EXPECT_NO_THROW(requireUuidText("5e7c1a00000040008000000000000101", "Link UUID", UuidForm::dashedOrUndashed));
}

// The open tabs are searched before anything is looked up, and a link without dashes must still
// match the dashed UUID of its tab.
TEST_F(AppLinks, AnOpenDatasetIsSelectedWithoutAnyRequest) {
    model->onUrireceived("vardelo://host/dataset/" + kFirst);
    ASSERT_TRUE(settled(1, 0));
    model->onUrireceived("vardelo://host/dataset/" + kSecond);
    ASSERT_TRUE(settled(2, 0));
    ASSERT_EQ(currentUuid(), kSecond);
    // Opening the two tabs needed lookups and requests. Both records are emptied so that the zeros
    // at the end speak only of the links that follow.
    server->clearRequests();
    lookups.clear();

    // The second tab is current at this point, so the first link has to move the selection and the
    // undashed one has to move it back. Neither can pass by doing nothing.
    for (const QString& link : {"vardelo://host/dataset/" + kFirst, "vardelo://host/dataset/" + QString(kSecond).remove('-')}) {
        // The open tab is chosen as the link comes, before any step that would wait.
        model->onUrireceived(link);
        QCoreApplication::processEvents();
        // Only the undashed link ends in the 32 digits of the second UUID, which tells the two
        // rounds apart.
        EXPECT_EQ(currentUuid(), link.endsWith(QString(kSecond).remove('-')) ? kSecond : kFirst);
    }
    EXPECT_EQ(opened.openedDatasets().size(), 2u);
    EXPECT_TRUE(lookups.empty());
    EXPECT_TRUE(server->requests().empty());
}

// The second link comes without waiting for the first one's tab. It must neither cancel nor
// replace the first.
TEST_F(AppLinks, TwoLinksInQuickSuccessionOpenBoth) {
    model->onUrireceived("vardelo://host/dataset/" + kFirst);
    model->onUrireceived("vardelo://host/dataset/" + kSecond);
    ASSERT_TRUE(settled(2, 0));
    QStringList uuids;
    for (const auto& tab : opened.openedDatasets()) uuids << tab->uuid();
    // The tabs stand in the order the lookups ended, which is not fixed, so the UUIDs are sorted
    // before they are compared.
    uuids.sort();
    EXPECT_EQ(uuids, QStringList({kFirst, kSecond}));
}

// The lookup runs on in the fixture after the model is destroyed, and its answer must then find
// nobody to act on it.
TEST_F(AppLinks, ALookupThatEndsAfterTheListenerIsGoneOpensNothing) {
    model->onUrireceived("vardelo://host/dataset/" + kFirst);
    model.reset();
    ASSERT_TRUE(waitUntil([&] { return lookupsDone == 1; }, 30000));
    // Steps queued by the answer get their turn first. Without this wait the checks for nothing
    // opened could pass simply by being early.
    ASSERT_TRUE(waitPastZeroTimers(2));
    EXPECT_TRUE(opened.openedDatasets().empty());
    EXPECT_TRUE(dialogs.isEmpty());
}

// The home route as the program builds it, its Account page shown: a link opens its dataset
// in the browser (the page stays) and a notice says where it opened; with the browser shown, no
// notice.
TEST_F(AppLinks, ALinkWhileAnotherPageShowsSaysWhereItsDatasetOpened) {
    platform::LinkService service;
    // Set before the route is built, so its listener finds this service. The route is declared
    // after the service and is therefore destroyed before it.
    setLinkService(&service);
    std::unique_ptr<QWidget> route(buildHomeRoute(services(), CompositionRoot(services()).pageViews(),
                                                  CompositionRoot(services()).deepLinks()));
    route->resize(1100, 700);
    route->show();
    auto* home = route->findChild<HomePageWidget*>();
    ASSERT_NE(home, nullptr);
    // The outermost widget of the route is itself the scope that owns the opened tabs.
    auto* scope = qobject_cast<OpenedDatasetsScope*>(route.get());
    ASSERT_NE(scope, nullptr);
    PageSelectorWidget* selector = home->pageSelector();
    // The page is searched by its id, so the test does not depend on its place in the selector.
    // The value -1 means that it was not found.
    int account = -1;
    for (int i = 0; i < static_cast<int>(selector->pages().size()); ++i)
        if (selector->pages()[static_cast<std::size_t>(i)].id == PageId::userMe) account = i;
    ASSERT_GE(account, 0);
    ASSERT_TRUE(waitUntil([&] { return selector->pageButtons().size() > account; }, 30000));
    QTest::mouseClick(selector->pageButtons()[account], Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return selector->selectedIndex() == account; }, 30000));

    ASSERT_TRUE(service.deliverLocal("vardelo://host/dataset/" + kSecond));
    ASSERT_TRUE(waitUntil([&] { return scope->notifier().openedDatasets().size() == 1; }, 30000));
    const QString name = QString::fromStdString(scope->notifier().currentViewDataset()->dataset()->name);
    // The expected text comes from the widget's own function, so the check that it contains the
    // dataset's name is what guards the wording itself.
    const QString notice = AppLinksWidget::openedAsideText(name);
    EXPECT_TRUE(notice.contains(name));
    ASSERT_TRUE(waitUntil([&] { return ui::SnackBarManager::instance().visibleTexts().contains(notice); }, 30000))
        << ui::SnackBarManager::instance().visibleTexts().join(" | ").toStdString();
    // Opening the tab must not switch the page under the user.
    EXPECT_EQ(selector->selectedIndex(), account);
    // Cleared, so that any text seen further down can only come from the second link.
    ui::SnackBarManager::instance().dismissAll();

    // The browser shown: the tab is in sight, nothing to say.
    QTest::mouseClick(selector->pageButtons()[0], Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return selector->selectedIndex() == 0; }, 30000));
    ASSERT_TRUE(service.deliverLocal("vardelo://host/dataset/" + kFirst));
    ASSERT_TRUE(waitUntil([&] { return scope->notifier().openedDatasets().size() == 2; }, 30000));
    // A notice may follow the tab a little later. Letting the zero timers pass gives it the chance
    // to appear before its absence is checked.
    ASSERT_TRUE(testing::waitPastZeroTimers());
    EXPECT_TRUE(ui::SnackBarManager::instance().visibleTexts().isEmpty());
    setLinkService(nullptr);
}

// The service, telling whether anyone still listens for its links.
class WatchedLinkService : public platform::LinkService {
public:
    // QObject keeps isSignalConnected protected, which is why this takes a subclass.
    bool listened() const { return isSignalConnected(QMetaMethod::fromSignal(&platform::LinkService::linkReceived)); }
};

// Follows the real widget through its whole life: a link that was waiting before it existed, links
// delivered while it lives, the dialog for bad ones, and silence after its deletion.
TEST_F(AppLinks, TheListenerTakesLinksFromTheLinkServiceAndShowsTheDialog) {
    WatchedLinkService service;
    setLinkService(&service);
    // Given before the widget exists, so the link has to be kept until someone can take it.
    service.setInitialLink("vardelo://host/dataset/" + kFirst);
    OpenedDatasetsScope scope(testProgram().sessionEnd());
    // As the home route puts it together.
    AppLinksWidget::Parts parts;
    parts.homePage = [this](QWidget* parent) -> QWidget* {
        return new HomePageWidget(services(), {}, parent, CompositionRoot(services()).pageViews());
    };
    parts.opened = [&scope] { return &scope.notifier(); };
    auto* links = new AppLinksWidget(services(), &scope, CompositionRoot(services()).deepLinks(), parts);
    scope.resize(1000, 700);
    scope.show();
    ASSERT_NE(links->homePage(), nullptr);
    // The link given at start, once the home page is there.
    ASSERT_TRUE(waitUntil([&] { return scope.notifier().openedDatasets().size() == 1; }, 30000));
    EXPECT_EQ(scope.notifier().currentViewDataset()->uuid(), kFirst);

    // A link delivered later; then one that cannot be interpreted.
    ASSERT_TRUE(service.deliverLocal("vardelo://host/dataset/" + kSecond));
    ASSERT_TRUE(waitUntil([&] { return scope.notifier().openedDatasets().size() == 2; }, 30000));
    ASSERT_TRUE(service.deliverLocal("vardelo://dataset/abc"));
    TitledDialog* box = nullptr;
    // The assignment inside the condition keeps the dialog found by the last poll, ready for the
    // checks after the wait.
    ASSERT_TRUE(waitUntil([&] { return (box = scope.findChild<TitledDialog*>("noDatasetDialog")) != nullptr; }, 30000));
    EXPECT_EQ(box->title(), "No dataset Found");
    EXPECT_TRUE(box->findChild<QLabel*>("dialogTitle")->isVisible());  // drawn by the frame, not a window manager
    auto* text = box->findChild<QPlainTextEdit*>("noDatasetText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->toPlainText(), "Could not interpret the link vardelo://dataset/abc");
    QPushButton* close = box->action("Close");
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    // The dialog has to leave the object tree, not just be hidden; otherwise the next search by
    // this name could find the old one.
    EXPECT_TRUE(waitUntil([&] { return scope.findChild<TitledDialog*>("noDatasetDialog") == nullptr; }, 30000));

    // A link of 4,000 characters: a bounded start of it, wrapped inside the window.
    const QString longLink = "vardelo://dataset/" + QString(4000, QLatin1Char('x'));
    ASSERT_TRUE(service.deliverLocal(longLink));
    ASSERT_TRUE(waitUntil([&] { return (box = scope.findChild<TitledDialog*>("noDatasetDialog")) != nullptr && box->isVisible(); }, 30000));
    text = box->findChild<QPlainTextEdit*>("noDatasetText");
    // The full message would have 4,047 characters: 29 of wording, 18 of link start and 4,000
    // times x. At most 2,001 are shown, the last of them an ellipsis.
    EXPECT_LE(text->toPlainText().size(), 2001);
    EXPECT_TRUE(text->toPlainText().endsWith(QChar(0x2026)));
    EXPECT_LE(box->width(), scope.width());
    EXPECT_LE(box->height(), scope.height());
    // The button's corner is mapped into the dialog's coordinates. It must lie wholly inside,
    // since a long text could push it out of reach.
    EXPECT_TRUE(box->rect().contains(QRect(box->action("Close")->mapTo(box, QPoint(0, 0)), box->action("Close")->size())));
    QTest::keyClick(box->action("Close"), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return scope.findChild<TitledDialog*>("noDatasetDialog") == nullptr; }, 30000));

    // Shown to be true first, so that the same question answered with no after the deletion means
    // something.
    ASSERT_TRUE(service.listened());
    // The scope with its two tabs stays alive, so a link that still got through would show there
    // as a tab or a dialog.
    delete links;
    // Gone with the route: later links reach nobody. The service hands a link on at once to
    // whoever listens, and none does any more.
    EXPECT_FALSE(service.listened());
    ASSERT_TRUE(service.deliverLocal("vardelo://host/dataset/" + kUnknown));
    QCoreApplication::processEvents();
    EXPECT_EQ(scope.notifier().openedDatasets().size(), 2u);
    EXPECT_EQ(scope.findChild<TitledDialog*>("noDatasetDialog"), nullptr);
    setLinkService(nullptr);
}

}  // namespace
}  // namespace vardelo::testing
