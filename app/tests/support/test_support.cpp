/*
 * Sets up the surroundings that tests share: a temporary folder tree, one application object, one
 * set of program objects, and helpers to read logs, find dialogs and talk to a peer. Before main,
 * static initialisers point the environment into the temporary root, install the dataset services
 * and register the closing step with GoogleTest. The application and the program objects are made
 * on first use instead, so a test calls ensureApp before it touches anything reached through
 * testProgram. Those objects are never deleted, while the folder tree is removed when the
 * process's static objects are destroyed.
 */
#include "test_support.h"

#include <QApplication>
#include <QDate>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QThreadPool>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "gateway/session_dataset_services.h"
#include "models/dataset_services.h"
#include "models/query_selection.h"
#include "platform/folders.h"
#include "session/session_hooks.h"
#include "startup/session_wiring.h"
#include "test_program.h"
#include "settings/settings_manager.h"
#include "startup/shell_objects.h"
#include "logging/uncaught_errors.h"
#include "rest/end_clients.h"
#include "utils/download_utils.h"
#include "widgets/titled_dialog.h"

namespace vardelo::testing {

namespace {

struct TestFolders {
    std::string root;
    TestFolders() {
        // The pattern is a writable array because mkdtemp replaces the six X characters in place,
        // which gives each run a folder of its own.
        char pattern[] = "/tmp/vardelo_app_test_XXXXXX";
        root = ::mkdtemp(pattern);
        ::setenv("LOCALAPPDATA", (root + "/local").c_str(), 1);
        ::setenv("HOME", (root + "/home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        ::unsetenv("USERPROFILE");
        ::setenv("TZ", "VLT-1", 1);  // local time is UTC + 1 hour, no daylight saving
        ::tzset();
    }
    ~TestFolders() {
        // The overload taking an error code reports a failed removal there instead of throwing; an
        // exception leaving a destructor would end the process.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

// A function-local static is built by whichever caller comes first, so testRoot works even when
// another unit's static initialiser asks for it before kFoldersReady is set.
TestFolders& folders() {
    static TestFolders f;
    return f;
}

// The comma expression exists for its side effect: it runs the TestFolders constructor during
// static initialisation. Initialisers within one unit run from top to bottom, so the environment
// is set before the two registrations further down.
const bool kFoldersReady = (folders(), true);

// The dataset and file views reach the program's gateway and local database, as in the
// program; a test installs its own over them. Built on first use, not before main: the
// program's services are made once the test has its application.
class ProgramDatasetServices final : public DatasetServices {
  public:
    rest::Future<std::optional<kaplet_client::FileRead>> fileWithVersion(QString fileUuid,
                                                                         qint64 versionId) override {
        return program().fileWithVersion(std::move(fileUuid), versionId);
    }
    rest::Future<rest::Unit> patchFile(kaplet_client::FileUpdate update, QString fileUuid,
                                       qint64 versionId) override {
        return program().patchFile(std::move(update), std::move(fileUuid), versionId);
    }
    std::shared_ptr<rest::HttpClient> objectStoreClient() override {
        return program().objectStoreClient();
    }
    rest::Future<std::optional<fenlow::File>> localFileRow(std::string uuid,
                                                           std::int64_t versionId) override {
        return program().localFileRow(std::move(uuid), versionId);
    }
    rest::Future<rest::Unit> updateLocalFileRow(fenlow::FilesCompanion values, std::string uuid,
                                                std::int64_t versionId) override {
        return program().updateLocalFileRow(std::move(values), std::move(uuid), versionId);
    }
    rest::Future<rest::Unit> markLocalFileComplete(std::string uuid,
                                                   std::int64_t versionId) override {
        return program().markLocalFileComplete(std::move(uuid), versionId);
    }
    rest::Future<rest::Unit> insertLocalFileFromRemoteFile(DatasetDB& dataset,
                                                           kaplet_client::FileRead file) override {
        return program().insertLocalFileFromRemoteFile(dataset, std::move(file));
    }

  private:
    static SessionDatasetServices& program() {
        // The initialiser runs once, on the first forwarded call, and the object is never deleted,
        // so a late completion can still reach it during exit.
        static auto* services = [] {
            ProgramObjects& own = testProgram();
            return new SessionDatasetServices(
                SessionDatasetParts{own.gateway(), own.localDb(), nullptr, {}});
        }();
        return *services;
    }
};

// Only the thin adapter is made before main. It holds no program objects, so installing it does
// not trigger testProgram; the first call to one of its methods does.
const bool kDatasetServicesReady =
    (setDatasetServices(std::make_shared<ProgramDatasetServices>()), true);

// The application object is never deleted, so the program's HTTP clients are ended here,
// before the process's exit tears Qt down under their network threads; the same for work a
// test left running on the global thread pool.
class HttpClientsEnd : public ::testing::Environment {
public:
    void TearDown() override {
        // Pool tasks are waited for first, so none of them can still be using a download or a
        // client when those are ended. The wait has no time limit: a task that never returns keeps
        // the test program from exiting.
        QThreadPool::globalInstance()->waitForDone();
        endDownloads();
        rest::endHttpClients();
    }
};

// GoogleTest takes ownership of the environment and deletes it, and calls its TearDown after the
// last test.
const auto* const kHttpClientsEnd = ::testing::AddGlobalTestEnvironment(new HttpClientsEnd);

}  // namespace

QString testRoot() { return QString::fromStdString(folders().root); }

void ensureApp() {
    // QApplication keeps references to argc and argv for its whole life, so these are static
    // instead of locals. Later calls find the application already made and do nothing.
    static int argc = 1;
    static char name[] = "vardelo_tests";
    static char* argv[] = {name, nullptr};
    static auto* app = new VardeloApplication(argc, argv);
    (void)app;
}

QString readFile(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as an empty string, so callers cannot tell a missing file
    // from an empty one.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

QString appLogText() {
    return readFile(getLogDir() + "/" + QDate::currentDate().toString("yyyy-MM-dd") + "_vardelo_APP.log");
}

TitledDialog* shownQuestion() {
    // Hidden widgets are listed too, hence the visibility check. Object name and title must both
    // match, so other confirmation dialogs are passed over.
    for (QWidget* w : QApplication::allWidgets())
        if (auto* d = qobject_cast<TitledDialog*>(w);
            d && d->isVisible() && d->objectName() == "confirmationDialog" && d->title() == "Discard changes?")
            return d;
    return nullptr;
}

void setEnv(const char* name, const QString& value) { qputenv(name, value.toUtf8()); }

OtherWriter::OtherWriter(QString baseUrl, QString token) : baseUrl_(std::move(baseUrl)), token_(std::move(token)) {}

nlohmann::ordered_json OtherWriter::send(const QByteArray& method, const QString& pathAndQuery,
                                         const nlohmann::ordered_json& body) {
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(baseUrl_ + pathAndQuery));
    if (!token_.isEmpty()) request.setRawHeader("Authorization", "Bearer " + token_.toUtf8());
    QByteArray payload;
    // The default body, nullptr, becomes JSON null and is sent as an empty payload without a
    // content type. An empty object is not null and goes out as "{}".
    if (!body.is_null()) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        payload = QByteArray::fromStdString(body.dump());
    }
    QNetworkReply* reply = manager.sendCustomRequest(request, method, payload);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // If the minute runs out, the loop ends without a reply. The status attribute is then missing
    // and reads as 0, which falls outside 200 to 299 and ends in the exception below.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    if (!reply->isFinished()) loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray answer = reply->readAll();
    reply->deleteLater();
    if (status < 200 || status >= 300)
        throw std::runtime_error("the other writer's " + method.toStdString() + " " + pathAndQuery.toStdString() +
                                 " got " + std::to_string(status) + ": " + answer.toStdString());
    if (answer.isEmpty()) return nullptr;
    // With exceptions switched off, an answer that is not JSON comes back as a discarded value;
    // callers can test it with is_discarded.
    return nlohmann::ordered_json::parse(answer.toStdString(), nullptr, false);
}

}  // namespace vardelo::testing

namespace vardelo {

namespace testing {

prefs::StorageService& useProgramPreferences() {
    prefs::StorageService& storage = testProgram().shell().storage;
    // testProgram does this itself only on its first call. Repeating it here brings the settings
    // back after a test has pointed them at another store.
    SettingsManager::useUserPrefsStore(storage);
    return storage;
}

}  // namespace testing

ProgramObjects& testProgram() {
    // Requests of its session may still complete while the process ends.
    static auto* objects = [] {
        auto* shell = new ShellObjects;
        // The store is chosen before ProgramObjects is constructed, so whatever its constructor
        // reads through SettingsManager comes from this shell's storage.
        SettingsManager::useUserPrefsStore(shell->storage);
        ProgramObjectsOptions options;
        options.shell = shell;
        return new ProgramObjects(std::move(options));
    }();
    return *objects;
}

}  // namespace vardelo
