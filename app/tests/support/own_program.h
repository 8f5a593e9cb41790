#pragma once

// A program's objects of its own beside the test program's, over a folder of their own and
// wired as the start-up wires them, with a recording log, console and navigator.
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

#include "session/api_client.h"
#include "session/local_db_manager.h"
#include "session_test_support.h"
#include "startup/program_objects.h"
#include "startup/shell_objects.h"

namespace vardelo::testing {

struct OwnProgram {
    explicit OwnProgram(const QString& dir) {
        ProgramObjectsOptions options;
        options.shell = &shell;
        options.localDbPath = dir + "/sql/kaplet_db.sql";
        options.session.log = &log.logger();
        options.session.console = [this](const QString& line) { console.append(line); };
        options.session.navigator = [this]() -> Navigator* { return &navigator; };
        options.session.openUrl = [](const QUrl&) { return true; };
        objects = std::make_unique<ProgramObjects>(std::move(options));
    }
    // Its requests end before its objects do.
    ~OwnProgram() {
        waitUntil([&] { return objects->session().authHttpClient()->callsInFlight() == 0; }, 20000);
        objects->localDb().close();
    }
    ProgramObjects& operator*() { return *objects; }
    ProgramObjects* operator->() { return objects.get(); }

    RecordingLog log;
    QStringList console;
    RecordingNavigator navigator;
    ShellObjects shell;
    std::unique_ptr<ProgramObjects> objects;
};

}  // namespace vardelo::testing
