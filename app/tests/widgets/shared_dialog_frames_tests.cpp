// The two shared dialog frames: the confirmation before a destructive step, and the header
// band of the sync console's dialogs, offscreen with real clicks.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "widgets/titled_dialog.h"
#include "settings/theme_notifier.h"
#include "test_support.h"
#include "widgets/confirmation_dialog.h"
#include "widgets/header_band_dialog.h"

namespace vardelo {
namespace {

class DialogFrames : public ::testing::Test {
protected:
    void SetUp() override { testing::ensureApp(); }
};

TEST_F(DialogFrames, ConfirmationCancelRejectsAndTheRedActionRunsWithTheDialogStillOpen) {
    QWidget window;
    window.resize(800, 600);
    window.show();
    int runs = 0;
    QPointer<QDialog> seen;
    QPointer<TitledDialog> dialog = showConfirmationDialog(
        &window, "Delete user", "Delete <b>R&D</b>?", [&](QDialog* d) {
            ++runs;
            seen = d;
        });
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), "Delete user");
    auto* text = dialog->findChild<QLabel*>("confirmationText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    EXPECT_EQ(text->text(), "Delete <b>R&D</b>?");
    auto* confirm = dialog->findChild<QPushButton*>("confirm");
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->text(), "Delete");
    EXPECT_TRUE(confirm->styleSheet().contains(schemeFor(QApplication::palette()).error.name()));
    QTest::mouseClick(confirm, Qt::LeftButton);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(seen, dialog.data());
    EXPECT_TRUE(dialog && dialog->isVisible());  // the action closes it when it is done
    dialog->accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 30000));

    QPointer<TitledDialog> second =
        showConfirmationDialog(&window, "Remove", "Sure?", [&](QDialog*) { ++runs; }, "Remove & wipe");
    EXPECT_EQ(second->findChild<QPushButton*>("confirm")->text(), "Remove && wipe");
    QTest::mouseClick(second->findChild<QPushButton*>("cancel"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.isNull(); }, 30000));
    EXPECT_EQ(runs, 1);
}

TEST_F(DialogFrames, HeaderBandSizedAsAShareOfTheWindowWithACap) {
    EXPECT_EQ(HeaderBandDialog::fittedSize({1000, 800}, 0.7, 0.7, {900, 700}), QSize(700, 560));
    EXPECT_EQ(HeaderBandDialog::fittedSize({2000, 1400}, 0.7, 0.7, {900, 700}), QSize(900, 700));
    EXPECT_EQ(HeaderBandDialog::fittedSize({1000, 2000}, 0.8, 0.8, {4000, 1000}), QSize(800, 1000));
}

TEST_F(DialogFrames, HeaderBandCloseButtonAndAPressOutsideCloseIt) {
    QWidget window;
    window.resize(1000, 800);
    window.show();
    QPointer<HeaderBandDialog> dialog = new HeaderBandDialog("Sync <i>Agent</i> Errors", &window);
    auto* body = new QLabel("body");
    dialog->setBody(body);
    dialog->fitToWindow(0.7, 0.7, {900, 700});
    dialog->show();
    EXPECT_EQ(dialog->size(), QSize(700, 560));
    EXPECT_EQ(dialog->title(), "Sync <i>Agent</i> Errors");
    EXPECT_EQ(dialog->findChild<QLabel*>("dialogHeaderTitle")->textFormat(), Qt::PlainText);
    EXPECT_EQ(dialog->body(), body);
    EXPECT_EQ(dialog->closeButton()->toolTip(), "Close");
    QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 30000));

    QPointer<HeaderBandDialog> again = new HeaderBandDialog("Details", &window);
    again->show();
    QPointer<QWidget> barrier = again->barrier();
    ASSERT_TRUE(barrier);
    EXPECT_TRUE(barrier->isVisible());
    EXPECT_EQ(barrier->geometry(), window.rect());
    QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.isNull() && barrier.isNull(); }, 30000));
}

TEST_F(DialogFrames, ATitledDialogThatClosesOnAPressBesideIt) {
    QWidget window;
    window.resize(900, 700);
    window.show();
    QPointer<TitledDialog> plain = new TitledDialog("Plain", &window);
    plain->open();
    EXPECT_EQ(plain->windowModality(), Qt::WindowModal);
    EXPECT_EQ(window.findChild<QWidget*>("dialogBarrier"), nullptr);
    plain->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return plain.isNull(); }, 30000));

    int rejected = 0;
    QPointer<TitledDialog> closing = new TitledDialog("Token Created", &window);
    QObject::connect(closing, &QDialog::rejected, [&] { ++rejected; });
    closing->setClosesOnOutsidePress();
    closing->open();
    EXPECT_TRUE(closing->isVisible());
    EXPECT_EQ(closing->windowModality(), Qt::NonModal);
    auto* barrier = window.findChild<QWidget*>("dialogBarrier");
    ASSERT_NE(barrier, nullptr);
    EXPECT_TRUE(barrier->isVisible());
    window.resize(1000, 760);
    QApplication::processEvents();
    EXPECT_EQ(barrier->geometry(), window.rect());
    QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitFor([&] { return closing.isNull(); }, 30000));
    EXPECT_EQ(rejected, 1);
}

}  // namespace
}  // namespace vardelo
