#pragma once

// Keys for windows under a virtual X server without a window manager: sent through the X
// server itself (xdotool), as a user's keyboard sends them.

#include <QApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include "test_support.h"
#include "ui_common/keyboard_focus.h"
#include "widgets/keyboard_return.h"
#include "startup/session_wiring.h"
#include "startup/shell_objects.h"
#include "test_program.h"

namespace vardelo::testing {

// The application with the program's keyboard return and focus ring, as the program starts
// them; false when xdotool is missing.
inline bool readyForXKeys() {
    ensureApp();
    installKeyboardReturn(qApp, testProgram().services().tour);
    ui::installKeyboardFocusRing(qApp);
    return !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

// Runs xdotool with these arguments ("key Return", "type abc"); false when it failed.
inline bool xdotool(const QStringList& args) {
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), args);
    return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// Waits until the window is the one the X server's keys reach.
inline bool windowHasKeyboard(QWidget* window) {
    return QTest::qWaitFor(
        [&] { return window->windowHandle() && QGuiApplication::focusWindow() == window->windowHandle(); }, 30000);
}

}  // namespace vardelo::testing
