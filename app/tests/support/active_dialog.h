#pragma once

// A small dialog over a window, made active with the keyboard on its one button, as a window
// manager gives it: keys sent to that button are the dialog's to take or pass on.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "widgets/titled_dialog.h"

namespace vardelo::testing {

struct ActiveDialog {
    QPointer<TitledDialog> dialog;
    QPushButton* button = nullptr;
};

// Fails the calling test (fatally) when the dialog does not show or take the keyboard; call it
// inside ASSERT_NO_FATAL_FAILURE.
inline void openActiveDialog(QWidget* over, const QString& title, ActiveDialog& out) {
    out.dialog = new TitledDialog(title, over);
    out.button = out.dialog->addAction(QStringLiteral("Close"));
    out.dialog->open();
    QPointer<TitledDialog>& dialog = out.dialog;
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog && dialog->isVisible(); }, 30000));
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.data()));
    out.button->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == out.button; }, 30000));
}

}  // namespace vardelo::testing
