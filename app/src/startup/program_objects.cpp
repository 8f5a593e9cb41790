#include "startup/program_objects.h"

#include <QFileInfo>

#include <stdexcept>

#include "gateway/server_gateway.h"
#include "gateway/session_preferences.h"
#include "models/query_selection.h"
#include "models/session_data.h"
#include "platform/folders.h"
#include "session/local_db_manager.h"
#include "session/session_end.h"
#include "session/session_observers.h"
#include "startup/session_wiring.h"
#include "startup/shell_objects.h"

namespace vardelo {

namespace {

QString localDbPathOf(const ProgramObjectsOptions& options) {
    if (!options.localDbPath.isEmpty()) return options.localDbPath;
    // The database creates its folder when it first opens: the pages are handed it before
    // the launch, which reports a folder that cannot be made.
    return processFolders().pathOf(QStringLiteral("sql")) + QStringLiteral("/kaplet_db.sql");
}

ShellObjects& shellOf(const ProgramObjectsOptions& options) {
    if (!options.shell) throw std::logic_error("The program's objects need the shell's objects");
    return *options.shell;
}

}  // namespace

ProgramObjects::ProgramObjects(ProgramObjectsOptions options)
    : shell_(shellOf(options)),
      localDb_(std::make_unique<LocalDbManager>(localDbPathOf(options))),
      sessionEnd_(std::make_unique<SessionEnd>()),
      observers_(std::make_unique<SessionObservers>()) {
    ApiClientDeps deps = std::move(options.session);
    if (!deps.userSettingsDao) {
        LocalDbManager* db = localDb_.get();
        deps.userSettingsDao = [db]() -> fenlow::UserSettingsDao& { return db->userSettingsDao(); };
    }
    if (!deps.observers) deps.observers = observers_.get();
    if (!deps.sessionEnd) deps.sessionEnd = sessionEnd_.get();
    session_ = std::make_unique<ApiClient>(std::move(deps));
    selection_ = std::make_unique<QuerySelectionNotifier>();
    preferences_ = std::make_unique<PreferencesStore>();
    data_ = std::make_unique<SessionData>();
    // Without a path of its own the marks and the record of unconfirmed uploads find the
    // program's folders (and move in those of older runs) themselves; with one they are
    // beside that database.
    if (!options.localDbPath.isEmpty()) {
        data_->keptEdits.useDatabase(options.localDbPath);
        data_->unconfirmedUploads.useFile(QFileInfo(options.localDbPath).absolutePath() +
                                          QLatin1Char('/') + UnconfirmedUploads::kFileName);
    }
    gateway_ = std::make_unique<ServerGateway>(*session_, *selection_, *data_);
    // Its local searches read this set's selection and scope record, whatever the process's
    // hooks say.
    localDb_->useSearchSelection([selection = selection_.get()] { return snapshotOf(*selection); });
    localDb_->useScopeRecord([selection = selection_.get()] { return selection->scopeRecord(); });
    registerSessionObservers(*observers_, *selection_, *data_, *localDb_, shell_.storage,
                             *preferences_);
}

// In the reverse order: the gateway goes before the session it works over.
ProgramObjects::~ProgramObjects() = default;

PageServices ProgramObjects::services() const {
    return PageServices{*session_,       *gateway_,    *localDb_,          shell_.sync,
                        *selection_,     shell_.tour,  shell_.storage,     shell_.keys,
                        shell_.thumbnails, shell_.licences,   *preferences_};
}

}  // namespace vardelo
