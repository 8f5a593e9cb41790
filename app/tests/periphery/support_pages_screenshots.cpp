// The bug report dialog and the settings dialog in real windows under a virtual X server.
// Writes bug_report_dialog.png, settings_dialog.png, settings_dialog_errors.png and
// settings_reset_confirmation.png into the screenshot folder.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "prefs_store/storage_service.h"
#include "screens/periphery/bug_dialog.h"
#include "screens/periphery/settings_dialog_widget.h"
#include "screenshot_support.h"
#include "startup/session_wiring.h"
#include "test_support.h"
#include "test_program.h"
#include "startup/shell_objects.h"

using namespace vardelo;
using vardelo::testing::saveScreenshot;

namespace {

class DialogShots : public ::testing::Test {
protected:
    void SetUp() override {
        vardelo::testing::ensureApp();
        static QTemporaryDir store;  // the store stays open for the whole program
        testProgram().services().storage.initialize(store.path());
        testProgram().services().storage.loadUserPrefs(QStringLiteral("Tessmoor::alice"));
        testProgram().services().storage.resetUserPrefs();
        window_ = std::make_unique<QWidget>();
        window_->resize(1200, 800);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    void TearDown() override {
        window_.reset();
        testProgram().services().storage.clearCurrentUserPrefs();
    }
    std::unique_ptr<QWidget> window_;
};

TEST_F(DialogShots, BugReportDialog) {
    QDialog* dialog = showReportDialog(window_.get(), BugReportDeps{testProgram().services().gateway});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    auto* content = dialog->findChild<BugDialogContent*>();
    ASSERT_NE(content, nullptr);
    content->reasonField()->setPlainText("The heatmap stays empty after I open the second file.");
    EXPECT_TRUE(content->sendButton()->isVisible());
    QTest::qWait(300);  // lets the screen paint before its picture
    saveScreenshot(dialog, "bug_report_dialog.png");
    // The send button is in the picture, wholly inside the dialog, as wide as its face needs.
    QPushButton* send = content->sendButton();
    EXPECT_TRUE(dialog->rect().contains(QRect(send->mapTo(dialog, QPoint(0, 0)), send->size())));
    EXPECT_GE(send->width(), send->sizeHint().width()) << send->text().toStdString();
    dialog->close();
}

TEST_F(DialogShots, SettingsDialog) {
    QDialog* dialog = showSettingsDialog(window_.get(), SettingsDialogDeps{&testProgram().services().storage, {}, &testProgram().selection(), {}});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    auto* body = dialog->findChild<SettingsDialogWidget*>();
    ASSERT_NE(body, nullptr);
    body->globField()->setText("*.hdf5");
    body->priorityField()->setText("Sample, UserName");
    QTest::qWait(300);  // lets the screen paint before its picture
    saveScreenshot(dialog, "settings_dialog.png");

    body->globField()->setText("[unclosed");
    body->maxTabWidthField()->setText("99");
    body->saveButton()->click();
    EXPECT_TRUE(dialog->isVisible());
    QTest::qWait(300);  // lets the screen paint before its picture
    saveScreenshot(dialog, "settings_dialog_errors.png");

    QDialog* confirmation = body->_showResetConfirmationDialog();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(confirmation));
    QTest::qWait(300);  // lets the screen paint before its picture
    saveScreenshot(confirmation, "settings_reset_confirmation.png");
    confirmation->reject();
    dialog->close();
}

}  // namespace
