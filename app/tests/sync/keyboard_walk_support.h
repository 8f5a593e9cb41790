#pragma once

// Driving windows by keys alone in a test: the key goes to the open menu or the focused
// widget, Tab is pressed until a widget is reached, and a window is waited for until it has
// the keyboard.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QWindow>
#include <QTest>
#include <QWidget>
#include <functional>

#include "focus_window_keys.h"

namespace vardelo::testing::keys {

inline QWidget* focus() { return QApplication::focusWidget(); }

inline void key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : focus();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, static_cast<Qt::Key>(k), modifiers);
}

// Presses Tab until the condition holds on the focused widget; whether it came.
inline bool tabUntil(const std::function<bool(QWidget*)>& reached, int presses = 60) {
    for (int i = 0; i < presses; ++i) {
        if (focus() && reached(focus())) return true;
        QWidget* target = focus() ? focus() : QApplication::activeWindow();
        if (!target) return false;
        QTest::keyClick(target, Qt::Key_Tab);
    }
    return focus() && reached(focus());
}

// Waits until the window has the keyboard. Without a window manager nobody hands it back to
// the window below a closed dialog: the test does, as a window manager would.
inline bool activeIs(QWidget* window) {
    const auto noOtherModal = [&] {
        return QApplication::activeModalWidget() == nullptr || QApplication::activeModalWidget() == window;
    };
    if (QApplication::activeWindow() != window && QTest::qWaitFor(noOtherModal, 30000)) QApplication::setActiveWindow(window);
    return QTest::qWaitFor([&] { return QApplication::activeWindow() == window && focus() && focus()->window() == window; },
                           30000);
}

// Waits until what is typed now reaches a widget inside `dialog`, with no help from the test:
// its window is the one the keys go to and the focus is inside it. Also for a dialog shown
// inside a window.
inline bool keyboardIn(QWidget* dialog) {
    return QTest::qWaitFor(
        [&] {
            QWidget* f = focus();
            QWindow* handle = dialog->window()->windowHandle();
            return QApplication::activeWindow() == dialog->window() && handle &&
                   QGuiApplication::focusWindow() == handle && f && (f == dialog || dialog->isAncestorOf(f));
        },
        30000);
}

using vardelo::testing::keyToFocusWindow;
using vardelo::testing::typeToFocusWindow;

}  // namespace vardelo::testing::keys
