// The own account page with its tokens, the "Token Created" dialog, the password dialog
// with its checks, the schema list and the schema dialog, in real windows under a virtual
// X server against the loopback Kaplet server. Writes account_page.png,
// token_created_dialog.png, change_password_errors.png, schema_page.png and
// schema_dialog.png into the screenshot folder.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "screens/schema_mgmt/schema_dialog.h"
#include "screens/schema_mgmt/schema_management_page.h"
#include "screens/user_me/api_token_list_widget.h"
#include "screens/user_me/user_account_page.h"
#include "contrast_test_support.h"
#include "screenshot_support.h"
#include "page_services_support.h"
#include "session_test_support.h"
#include "settings/theme_notifier.h"

namespace vardelo::testing {
namespace {

template <class D>
D* shown(const QString& name = {}) {
    // Shown as a window or inside the window it covers.
    for (QWidget* w : QApplication::allWidgets())
        if (auto* d = qobject_cast<D*>(w); d && d->isVisible() && (name.isEmpty() || d->objectName() == name)) return d;
    return nullptr;
}

class Shots : public SessionTest {
protected:
    // What the pages are handed: a gateway of their own over this test's session, kept
    // while the fixture lives (longer than any page it builds).
    std::unique_ptr<OwnServices> own_;
    PageServices services() { return own_->services(); }
    ServerGateway& gateway() { return own_->gateway(); }

    void SetUp() override {
        SessionTest::SetUp();
        own_ = std::make_unique<OwnServices>(*client_);
        server->seed({{"users", {{{"sub", "alice"}, {"firstname", "Alice"}, {"lastname", "Liddell"},
                                  {"email", "alice@lab.example"}, {"role", "scope_admin"}}}},
                      {"api_tokens",
                       {{{"uid", "5e7c1a00-0000-4000-8000-000000000302"}, {"name", "beamline workstation"},
                         {"last_validated", "2024-05-01T23:30:05.250Z"}},
                        {{"uid", "5e7c1a00-0000-4000-8000-000000000303"}, {"name", "nightly export"},
                         {"last_validated", "2024-06-12T04:00:00.123456Z"}}}}});
        signInWithIssuedToken(3600);
        await(client_->getUserMe());
        window_ = std::make_unique<QWidget>();
        window_->resize(1100, 1000);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    void TearDown() override {
        // Deleting one dialog may delete another window with it: hold them by guarded pointers.
        QList<QPointer<QWidget>> windows;
        for (QWidget* w : QApplication::topLevelWidgets()) windows.append(w);
        for (const QPointer<QWidget>& w : windows)
            if (w && qobject_cast<QDialog*>(w.data())) delete w.data();
        window_.reset();
        SessionTest::TearDown();
    }
    std::unique_ptr<QWidget> window_;
};

TEST_F(Shots, AccountPageWithTokensAndItsDialogs) {
    auto* page = new UserAccountPage(window_.get(), services());
    page->resize(window_->size());
    page->show();
    ASSERT_TRUE(waitUntil([&] { return page->accountInfo() && !page->isLoading(); }));
    ASSERT_TRUE(waitUntil([&] { return page->accountInfo()->tokens()->model().rowCount() == 3; }));
    QTest::mouseClick(page->accountInfo()->emailField()->editButton(), Qt::LeftButton);
    QTest::mouseClick(page->accountInfo()->emailField()->lineEdit(), Qt::LeftButton);
    QTest::qWait(300);  // lets the screen paint before its picture
    saveScreenshot(window_.get(), "account_page.png");

    APITokenListWidget* tokens = page->accountInfo()->tokens();
    QTest::mouseClick(tokens->createButton(), Qt::LeftButton);
    auto* ask = shown<TitledDialog>("tokenNameDialog");
    ASSERT_NE(ask, nullptr);
    QTest::keyClicks(ask->findChild<QLineEdit*>("tokenName"), "analysis notebook");
    QTest::mouseClick(ask->action("OK"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return shown<TitledDialog>("tokenCreatedDialog") != nullptr; }));
    QTest::qWait(300);  // lets the screen paint before its picture
    saveScreenshot(shown<TitledDialog>("tokenCreatedDialog"), "token_created_dialog.png");
    shown<TitledDialog>("tokenCreatedDialog")->accept();

    QTest::mouseClick(page->accountInfo()->changePasswordButton(), Qt::LeftButton);
    auto* dialog = shown<ChangePasswordDialog>();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->field(1), "Abcdefg1");
    QTest::keyClicks(dialog->field(2), "Abcdefg");
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    QTest::qWait(300);  // lets the screen paint before its picture
    saveScreenshot(dialog, "change_password_errors.png");
    dialog->reject();
}

TEST_F(Shots, AccountPageAfterThemeSwitchesBothWays) {
    const QPalette before = QApplication::palette();
    QApplication::setPalette(buildTheme(false).palette());
    auto* page = new UserAccountPage(window_.get(), services());
    page->resize(window_->size());
    page->show();
    ASSERT_TRUE(waitUntil([&] { return page->accountInfo() && !page->isLoading(); }));
    ASSERT_TRUE(waitUntil([&] { return page->accountInfo()->tokens()->model().rowCount() == 3; }));
    for (bool dark : {true, false}) {
        const QPalette pal = buildTheme(dark).palette();
        QApplication::setPalette(pal);
        QTest::qWait(300);  // lets the screen paint before its picture
        saveScreenshot(window_.get(), dark ? "account_page_switched_dark.png" : "account_page_switched_light.png");
        const QImage shot = window_->grab().toImage();
        for (QLabel* label : page->findChildren<QLabel*>()) {
            if (!label->isVisible() || label->text().trimmed().isEmpty()) continue;
            const QRect rect(label->mapTo(window_.get(), QPoint(0, 0)), label->size());
            EXPECT_GE(bestContrastIn(shot, rect, pal.color(QPalette::Window)), 4.5) << label->text().toStdString();
        }
    }
    QApplication::setPalette(before);
}

TEST_F(Shots, SchemaPageAndDialog) {
    server->seed({{"schemas",
                   {{{"uuid", "5e7c1a00-0000-4000-8000-00000000a002"},
                     {"name", "Spectroscopy"},
                     {"description", "Optical and X-ray spectra"},
                     {"created", "2024-02-01T09:00:00Z"},
                     {"modified", "2024-04-03T23:30:00Z"},
                     {"schema",
                      {{"restrict_attributes", true},
                       {"attributes",
                        {{{"name", "detector"}, {"type", "string"}, {"is_required", true},
                          {"accepted_values", {"CCD", "PMT", ""}}},
                         {{"name", "run_id"}, {"type", "string"}, {"regex_validation", "^R[0-9]{4}$"}}}}}}}}}});
    auto* page = new SchemaManagementPage(window_.get(), services());
    page->resize(window_->size());
    page->show();
    ASSERT_TRUE(waitUntil([&] { return page->state().model().rowCount() == 2; }));
    QTest::qWait(300);  // lets the screen paint before its picture
    saveScreenshot(window_.get(), "schema_page.png");

    QListView* view = page->listPage()->listView();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 0)).center());
    ASSERT_TRUE(waitUntil([] { return shown<SchemaDialog>() != nullptr; }));
    QTest::qWait(300);  // lets the screen paint before its picture
    saveScreenshot(shown<SchemaDialog>(), "schema_dialog.png");
}

}  // namespace
}  // namespace vardelo::testing
