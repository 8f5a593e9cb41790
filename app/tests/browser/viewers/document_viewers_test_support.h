#pragma once

// Shared helpers of the document viewer tests: files written into a folder of the test's
// own, a viewer shown, and waiting on the event loop.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <functional>

namespace vardelo::testing {

class ViewerFiles {
public:
    ViewerFiles() { dir_.setAutoRemove(true); }
    QString path(const QString& name) const { return dir_.filePath(name); }
    QString write(const QString& name, const QByteArray& bytes) const {
        QFile f(path(name));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        return path(name);
    }
    QString folder() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

// Spins the event loop until the condition holds or the time is over.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 30000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// "line 1\nline 2\n..." with `count` lines, each ended by `ending` except, when
// `finalEnding` is false, the last.
inline QByteArray numberedLines(int count, const QByteArray& ending = "\n", bool finalEnding = true) {
    QByteArray out;
    for (int i = 1; i <= count; ++i) {
        out += "line " + QByteArray::number(i);
        if (i < count || finalEnding) out += ending;
    }
    return out;
}

// A 100 ms timer on the UI thread that counts its ticks: the event loop keeps turning.
class Heartbeat {
public:
    Heartbeat() {
        timer_.setInterval(100);
        QObject::connect(&timer_, &QTimer::timeout, [this] { ++ticks_; });
        timer_.start();
    }
    int ticks() const { return ticks_; }

private:
    QTimer timer_;
    int ticks_ = 0;
};

// Shows the viewer at 1000 x 700, waits for it on screen and then until `ready` holds.
inline void showViewer(QWidget& viewer, const std::function<bool()>& ready, int timeoutMs = 60000) {
    viewer.resize(1000, 700);
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    ASSERT_TRUE(waitUntil(ready, timeoutMs));
}

// Waits for three more ticks of the beat: the event loop went on turning after what came before.
inline void waitForThreeBeats(const Heartbeat& beat) {
    const int ticks = beat.ticks();
    ASSERT_TRUE(waitUntil([&] { return beat.ticks() >= ticks + 3; }, 30000));
}

}  // namespace vardelo::testing
