#pragma once

// Keys sent as the X server sends them: to the window that has the keyboard (a window blocked
// by a modal one drops them), never to a chosen widget.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QString>
#include <QTest>
#include <QWindow>

namespace vardelo::testing {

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
