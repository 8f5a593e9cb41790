#include "models/file_db.h"

#include "models/dataset_db.h"

namespace vardelo {

FileDBPtr FileDB::fromLocalFile(const fenlow::File& row, const std::shared_ptr<DatasetDB>& dataset) {
    auto view = std::make_shared<FileDB>();
    view->name = row.name;
    view->filename = row.filename;
    view->fileGenerator = row.fileGenerator;
    view->uuid = row.uuid;
    view->versionId = row.versionId;
    view->creator = row.creator;
    view->type = TypeDBConverter::parseFileTypeLocal(row.type);
    view->collected = row.collected;
    view->created = row.created;
    view->modified = row.modified;
    view->size = row.size;
    view->localFile = row;
    view->dataset = dataset;
    view->ranking = row.ranking;
    return view;
}

}  // namespace vardelo
