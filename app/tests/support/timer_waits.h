#pragma once

// Waits that end once a timer of the code under test has demonstrably come due, for tests that
// check that something did NOT happen: Qt fires the timers of a thread in the order they fall
// due, and runs zero-time single shots (queued calls) in the order they were made.

#include <QCoreApplication>
#include <QObject>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace vardelo::testing {

// Until a timer of `ms` started now has fired: a timer of the same interval the code started
// before has fired by then. A coarse timer may fall due up to 5 % late, so this one is a
// tenth longer and precise.
inline bool waitPastTimerOf(int ms) {
    QObject scope;
    bool fired = false;
    QTimer::singleShot(ms + ms / 10 + 1, Qt::PreciseTimer, &scope, [&] { fired = true; });
    return QTest::qWaitFor([&] { return fired; }, std::max(30000, 4 * ms));
}

// Until `turns` zero-time single shots, each made by the one before, have run: the code's own
// zero-time single shots made before (and those they made in turn, up to `turns` deep) have run.
inline bool waitPastZeroTimers(int turns = 1) {
    QObject scope;
    int done = 0;
    std::function<void()> turn = [&] {
        if (++done < turns) QTimer::singleShot(0, &scope, turn);
    };
    QTimer::singleShot(0, &scope, turn);
    return QTest::qWaitFor([&] { return done >= turns; }, 30000);
}

}  // namespace vardelo::testing
