#pragma once
// Helpers shared by the viewer's tests: the one application object and node look-up by key.

#include "json_data_explorer/data_explorer_store.h"

#include <QApplication>
#include <QString>
#include <QTest>
#include <QTimer>

#include <functional>

namespace json_explorer_test {

// Created on first use; widget tests need it, store tests do not.
inline QApplication& app() {
    static int argc = 1;
    static char name[] = "json_data_explorer_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = qApp ? static_cast<QApplication*>(qApp) : new QApplication(argc, argv);
    return *instance;
}

// Until `turns` zero-time single shots, each made by the one before, have run: the viewer's
// own queued steps made before (and those they queue in turn, up to `turns` deep) have run,
// however slowly the loop comes round.
inline bool waitPastQueuedSteps(int turns = 2) {
    QObject scope;
    int done = 0;
    std::function<void()> turn = [&] {
        if (++done < turns)
            QTimer::singleShot(0, &scope, turn);
    };
    QTimer::singleShot(0, &scope, turn);
    return QTest::qWaitFor([&] { return done >= turns; }, 30000);
}

// The nth node (in pre-order) with that key, or null.
inline vardelo::json_explorer::NodeViewModelState* findNode(
    const vardelo::json_explorer::DataExplorerStore& store, const QString& key, int nth = 0) {
    for (auto* node : store.allNodes())
        if (node->key() == key && nth-- == 0)
            return node;
    return nullptr;
}

}  // namespace json_explorer_test
