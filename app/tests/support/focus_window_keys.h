#pragma once

// Keys sent as the X server sends them: to the window that has the keyboard (a window blocked
// by a modal one drops them), never to a chosen widget.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QString>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace vardelo::testing {

// Makes the shown window the active one and waits until it has the keyboard; false when it
// never got it.
inline bool giveKeyboardTo(QWidget* window) {
    QApplication::setActiveWindow(window);
    return QTest::qWaitFor(
        [&] { return window->windowHandle() && QGuiApplication::focusWindow() == window->windowHandle(); }, 30000);
}

// Types the text key by key to the window that has the keyboard.
inline void typeToFocusWindow(const QString& text) {
    for (const QChar c : text) {
        QWindow* target = QGuiApplication::focusWindow();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, c.toLatin1());
    }
}

inline void keyToFocusWindow(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWindow* target = QGuiApplication::focusWindow();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, k, modifiers);
}

}  // namespace vardelo::testing
