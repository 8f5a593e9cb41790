#pragma once

// The home page in a main window, and datasets with one downloaded text file, for the tests
// that picture the page as a user meets it.

#include <QDir>
#include <QFile>
#include <QVBoxLayout>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "folders.h"
#include "models/opened_datasets.h"
#include "screens/home/browser_app.h"
#include "screens/home/home_page.h"
#include "screens/main_window.h"

namespace vardelo::testing {

// A dataset collected 2024-03-07 10:00 with one text file already downloaded into
// <data dir>/<folder>/<uuid>/<fileName>.
inline DatasetDBPtr datasetWithTextFile(const std::string& uuid, const std::string& name, const QString& folder,
                                        const std::string& fileName, const QByteArray& content) {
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
    f->filename = fileName;
    f->name = fileName;
    f->type = FileDBType::TEXT;
    const QString dir = getDataDir() + QLatin1Char('/') + folder + QLatin1Char('/') + QString::fromStdString(uuid);
    QDir().mkpath(dir);
    QFile text(dir + QLatin1Char('/') + QString::fromStdString(fileName));
    if (text.open(QIODevice::WriteOnly | QIODevice::Truncate)) text.write(content);
    fenlow::File row;
    row.uuid = f->uuid;
    row.versionId = 1;
    row.filename = f->filename;
    row.name = f->name;
    row.status = fenlow::LocalFileStatus::complete;
    row.localPath = text.fileName().toStdString();
    f->localFile = row;
    d->files = std::make_shared<DatasetDB::FileList>(DatasetDB::FileList{f});
    return d;
}

// The routes of a window that shows the home page, as an administrator.
inline RouteTable homePageRoutes(bool hasAccessToken) {
    RouteTable routes;
    routes.set(kRouteHomepage, [hasAccessToken] {
        auto* scope = new OpenedDatasetsScope;
        auto* layout = new QVBoxLayout(scope);
        layout->setContentsMargins(0, 0, 0, 0);
        HomePageModel::Deps deps;
        deps.heldRole = [] { return std::optional<kaplet_client::Role>(kaplet_client::Role::admin); };
        deps.hasAccessToken = [hasAccessToken] { return hasAccessToken; };
        layout->addWidget(new HomePageWidget(deps, scope));
        return scope;
    });
    return routes;
}

}  // namespace vardelo::testing
