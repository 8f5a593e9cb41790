#pragma once

// The home page in a main window, and datasets with one downloaded text file, for the tests
// that picture the page as a user meets it.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScrollArea>
#include <QVBoxLayout>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/folders.h"
#include "models/opened_datasets.h"
#include "screens/home/browser_app.h"
#include "screens/home/home_page.h"
#include "screens/main_window.h"
#include "screens/tabs/multi_tab.h"
#include "startup/composition_root.h"
#include "startup/session_wiring.h"
#include "test_program.h"

namespace vardelo::testing {

// A dataset collected 2024-03-07 10:00 with one file of the given type, already downloaded at path.
inline DatasetDBPtr datasetWithFile(const std::string& uuid, const std::string& name, const QString& path, FileDBType type) {
    auto d = std::make_shared<DatasetDB>();
    d->uuid = uuid;
    d->name = name;
    using namespace std::chrono;
    d->collected = time_point_cast<fenlow::DateTime::duration>(sys_days(year(2024) / 3 / 7) + hours(10));
    d->created = d->collected;
    d->modified = d->collected;
    auto f = std::make_shared<FileDB>();
    f->uuid = uuid + "-f";
    f->versionId = 1;
    f->filename = QFileInfo(path).fileName().toStdString();
    f->name = f->filename;
    f->type = type;
    f->size = QFileInfo(path).size();
    fenlow::File row;
    row.uuid = f->uuid;
    row.versionId = 1;
    row.filename = f->filename;
    row.name = f->name;
    row.status = fenlow::LocalFileStatus::complete;
    row.localPath = path.toStdString();
    f->localFile = row;
    d->files = std::make_shared<DatasetDB::FileList>(DatasetDB::FileList{f});
    return d;
}

// The same with a text file written to <data dir>/<folder>/<uuid>/<fileName>.
inline DatasetDBPtr datasetWithTextFile(const std::string& uuid, const std::string& name, const QString& folder,
                                        const std::string& fileName, const QByteArray& content) {
    const QString dir = getDataDir() + QLatin1Char('/') + folder + QLatin1Char('/') + QString::fromStdString(uuid);
    QDir().mkpath(dir);
    QFile text(dir + QLatin1Char('/') + QString::fromStdString(fileName));
    if (text.open(QIODevice::WriteOnly | QIODevice::Truncate)) text.write(content);
    text.close();
    return datasetWithFile(uuid, name, text.fileName(), FileDBType::TEXT);
}

// The opened-datasets scope of a window showing the home page (nullptr if it shows another).
inline OpenedDatasetsScope* homeScopeOf(MainWindow& window) {
    QWidget* current = window.currentPage();
    if (!current) return nullptr;
    if (auto* scope = qobject_cast<OpenedDatasetsScope*>(current)) return scope;
    return current->findChild<OpenedDatasetsScope*>();
}

// The routes of a window that shows the home page, as an administrator, with the pages that
// the program's composition root builds.
inline RouteTable homePageRoutes(bool hasAccessToken) {
    RouteTable routes;
    routes.set(kRouteHomepage, [hasAccessToken] {
        auto* scope = new OpenedDatasetsScope(testProgram().sessionEnd());
        auto* layout = new QVBoxLayout(scope);
        layout->setContentsMargins(0, 0, 0, 0);
        HomePageModel::Deps deps;
        deps.heldRole = [] { return std::optional<kaplet_client::Role>(kaplet_client::Role::admin); };
        deps.hasAccessToken = [hasAccessToken] { return hasAccessToken; };
        layout->addWidget(new HomePageWidget(testProgram().services(), deps, scope, CompositionRoot(testProgram().services()).pageViews()));
        return scope;
    });
    return routes;
}

// Whether the strip's tab k shows whole in the strip's scrolled view.
inline bool tabFullyShown(const MultiTab& tabs, int k) {
    const auto* area = tabs.findChild<QScrollArea*>();
    QWidget* tab = tabs.tabWidgets().value(k);
    if (!area || !tab || !tab->isVisible()) return false;
    const QRect shown(tab->mapTo(area->viewport(), QPoint(0, 0)), tab->size());
    return area->viewport()->rect().contains(shown);
}

}  // namespace vardelo::testing
