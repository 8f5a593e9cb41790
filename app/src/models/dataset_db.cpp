#include "models/dataset_db.h"

namespace vardelo {

DatasetDBPtr DatasetDB::fromLocalDataset(const fenlow::DatasetScopeFileAttr& local) {
    auto view = std::make_shared<DatasetDB>();
    const fenlow::Dataset& row = local.dataset;
    view->uuid = row.uuid;
    view->altUid = row.altUid;
    view->collected = row.collected;
    view->created = row.created;
    view->modified = row.modified;
    view->name = row.name;
    view->creator = row.creator;
    view->description = row.description;
    view->keywords = row.keywords;
    view->ranking = row.ranking;
    view->synchronized = row.synchronized;
    view->scopeUuid = local.scope.uuid;
    view->scopeName = local.scope.name;
    view->attributes = local.datasetAttrs;
    view->localDataset = local;
    view->hasLocal = true;
    view->hasRemote = false;
    auto files = std::make_shared<FileList>();
    files->reserve(local.files.size());
    for (const fenlow::File& file : local.files) files->push_back(FileDB::fromLocalFile(file, view));
    view->files = std::move(files);
    return view;
}

}  // namespace vardelo
