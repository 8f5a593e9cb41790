#pragma once

#include "bindings/h5_api.h"
#include "h5_attributes.h"
#include "h5_buffer.h"
#include "h5_filter.h"
#include "h5_object.h"
#include "h5_slice.h"
#include "utility/h5_enums.h"

#include <memory>
#include <string>
#include <vector>

namespace h5 {

class H5File;

// An open dataset with its shape, attributes, storage facts and data.
class H5Dataset : public H5Object {
public:
    // Opens the dataset at an absolute path and adds it to the file's objects.
    static std::shared_ptr<H5Dataset> open(const std::shared_ptr<H5File>& file, const std::string& path);
    // As open, with the attribute names already known (not read again).
    static std::shared_ptr<H5Dataset> open(const std::shared_ptr<H5File>& file, const std::string& path,
                                           const std::vector<std::string>& attributeNames);

    std::shared_ptr<H5File> file() const { return _file.lock(); }
    const std::string& path() const { return _path; }
    const std::string& name() const { return _name; }
    std::int64_t ndim() const { return _ndim; }
    const std::vector<std::int64_t>& shape() const { return _shape; }
    Id datasetId() const { return _isClosed ? -1 : _datasetId; }
    bool isClosed() const override { return _isClosed; }
    const AttributeMgr& attr() const { return _attr; }

    // The selection read into a new array: per axis an int (the axis is dropped) or a Slice;
    // axes without an index are read whole.
    ArrayBuffer operator[](const Index& index);
    ArrayBuffer getSlices(const std::vector<Index>& indices);
    // The same read into an array that the target makes (the array layer's adapter).
    void readInto(const std::vector<Index>& indices, ArrayTarget& target);

    // Re-reads the extent that a writing program may have grown.
    void refresh();
    // Whether some extent may still grow (an unlimited or not yet reached maximum).
    bool canGrow();
    std::int64_t storageSize();
    FilterSettings getFilter();
    // Every filter of the pipeline in the order they are applied on writing, each with the
    // dataset's compression ratio; filters whose codes H5Z_filter_t does not know are left out.
    std::vector<FilterSettings> getFilters();
    // The codes of the whole pipeline in order, those outside H5Z_filter_t too.
    std::vector<int> getFilterCodes();
    std::vector<std::int64_t> getChunkSize();  // empty unless the layout is CHUNKED
    H5D_layout_t layout();
    std::string dataType();  // "Float64", "Int32", "Compound", ...

    void close() override;
    std::string toString() const { return "Dataset :: " + _name; }

private:
    H5Dataset(std::weak_ptr<H5File> file, std::string path);
    static std::shared_ptr<H5Dataset> open(const std::shared_ptr<H5File>& file, const std::string& path,
                                           const std::vector<std::string>* attributeNames);
    void _readShape();

    std::weak_ptr<H5File> _file;
    std::string _path;
    std::string _name;
    std::int64_t _ndim = 0;
    std::vector<std::int64_t> _shape;
    Id _datasetId = -1;
    bool _isClosed = false;
    AttributeMgr _attr;
};

}  // namespace h5
