/*
 * Opens a dataset and answers questions about its data, extent, storage and filters. open()
 * obtains the library id, gathers the attribute names and the shape, and registers the object with
 * its file. Later calls go through datasetId(), which gives -1 once close() has run. The shape is
 * a copy renewed only by open() and refresh(), whereas layout, type and storage size are asked
 * from the library at each call.
 */
#include "h5_dataset.h"

#include "bindings/h5_bindings.h"
#include "conversion/h5_read.h"
#include "h5_create_plist.h"
#include "h5_errors.h"
#include "h5_file.h"
#include "h5_types.h"
#include "utility/h5_log.h"

namespace h5 {

H5Dataset::H5Dataset(std::weak_ptr<H5File> file, std::string path) : _file(std::move(file)), _path(std::move(path)) {
    const auto slash = _path.rfind('/');
    // "/a/b" gives "b"; a path without a slash is its own name.
    _name = slash == std::string::npos ? _path : _path.substr(slash + 1);
}

std::shared_ptr<H5Dataset> H5Dataset::open(const std::shared_ptr<H5File>& file, const std::string& path) {
    return open(file, path, nullptr);
}

std::shared_ptr<H5Dataset> H5Dataset::open(const std::shared_ptr<H5File>& file, const std::string& path,
                                           const std::vector<std::string>& attributeNames) {
    return open(file, path, &attributeNames);
}

std::shared_ptr<H5Dataset> H5Dataset::open(const std::shared_ptr<H5File>& file, const std::string& path,
                                           const std::vector<std::string>* attributeNames) {
    auto& b = HDF5Bindings::instance();
    // The constructor is private, so std::make_shared could not call it.
    std::shared_ptr<H5Dataset> dataset(new H5Dataset(file, path));
    log::info("Opening dataset " + path + " in file " + file->path());
    dataset->_datasetId = openByName(b.H5D, b.H5O, file->fileId(), path);
    try {
        dataset->_attr = AttributeMgr(file, dataset->_datasetId,
                                      attributeNames ? *attributeNames : getAttrNames(dataset->_datasetId));
        dataset->_readShape();
    } catch (...) {
        // The object is not registered yet, so its id has to be closed here. A second error from
        // that close is dropped so that the first one reaches the caller.
        try {
            b.H5D.close(dataset->_datasetId);
        } catch (...) {
        }
        throw;
    }
    // Comes last, so a dataset whose opening failed is never added to the file's objects.
    file->_addObject(dataset);
    return dataset;
}

void H5Dataset::_readShape() {
    SpaceInfo space = getSpaceInfo(HDF5Bindings::instance().H5D.getSpace(datasetId()));
    _ndim = space.rank;
    _shape = space.dims;
    space.dispose();
}

ArrayBuffer H5Dataset::operator[](const Index& index) { return getSlices({index}); }

ArrayBuffer H5Dataset::getSlices(const std::vector<Index>& indices) {
    BufferTarget target;
    // readData has the target create the array and fills it; only then may take() move it out.
    readData(datasetId(), indices, target, _path);
    return target.take();
}

void H5Dataset::readInto(const std::vector<Index>& indices, ArrayTarget& target) {
    readData(datasetId(), indices, target, _path);
}

void H5Dataset::refresh() {
    // The library holds cached metadata for an open dataset, so it has to reload that before the
    // extent is read again. The id stays the same.
    HDF5Bindings::instance().H5D.refresh(datasetId());
    _readShape();
}

bool H5Dataset::canGrow() {
    auto& b = HDF5Bindings::instance();
    SpaceInfo space = getSpaceInfo(b.H5D.getSpace(datasetId()));
    std::vector<std::int64_t> maxima;
    try {
        maxima = b.H5S.getSimpleExtentMaxDims(space.spaceId, space.rank);
    } catch (...) {
        space.dispose();
        throw;
    }
    bool grows = false;
    // A negative maximum means unlimited. Extents {10, 5} with maxima {-1, 5} can grow along the
    // first axis; with maxima {10, 5} they cannot. Without axes the loop does not run and the
    // answer is false.
    for (std::size_t a = 0; a < maxima.size() && a < space.dims.size(); ++a)
        grows = grows || maxima[a] < 0 || maxima[a] > space.dims[a];
    space.dispose();
    return grows;
}

std::int64_t H5Dataset::storageSize() { return HDF5Bindings::instance().H5D.getStorageSize(datasetId()); }

FilterSettings H5Dataset::getFilter() {
    auto& b = HDF5Bindings::instance();
    CreatePlist plist(datasetId());
    // Without filters there is no ratio to work out, so the type and the storage size are not
    // asked for.
    if (b.H5P.getNFilters(plist.id()) == 0) {
        plist.close();
        return FilterSettings{H5Z_filter_t::NONE, {}, 0.0};
    }
    std::int64_t elementSize = 0;
    {
        TypeInfo type = getTypeInfo(b.H5D.getType(datasetId()));
        elementSize = type.size;
        type.dispose();
    }
    const double n = static_cast<double>(getNElem(_shape));
    // Stored bytes per element divided by the element's full size: 1000 elements of 8 bytes stored
    // in 2000 bytes give 2000 / 1000 / 8 = 0.25, so smaller means better compressed.
    const double ratio = static_cast<double>(storageSize()) / n / static_cast<double>(elementSize);
    FilterSettings settings = b.H5P.getFilter(plist.id(), ratio);
    plist.close();
    return settings;
}

std::vector<FilterSettings> H5Dataset::getFilters() {
    auto& b = HDF5Bindings::instance();
    CreatePlist plist(datasetId());
    const std::int64_t count = b.H5P.getNFilters(plist.id());
    std::vector<FilterSettings> filters;
    if (count > 0) {
        std::int64_t elementSize = 0;
        {
            TypeInfo type = getTypeInfo(b.H5D.getType(datasetId()));
            elementSize = type.size;
            type.dispose();
        }
        const double n = static_cast<double>(getNElem(_shape));
        // Computed once, because the stored size results from the whole pipeline and cannot be
        // split among its filters.
        const double ratio = static_cast<double>(storageSize()) / n / static_cast<double>(elementSize);
        for (std::int64_t i = 0; i < count; ++i) {
            // An empty result is skipped, so positions in the returned list need not match
            // pipeline positions or those of getFilterCodes().
            if (auto filter = b.H5P.getFilterAt(plist.id(), static_cast<unsigned>(i), ratio))
                filters.push_back(std::move(*filter));
        }
    }
    plist.close();
    return filters;
}

std::vector<int> H5Dataset::getFilterCodes() {
    auto& b = HDF5Bindings::instance();
    CreatePlist plist(datasetId());
    const std::int64_t count = b.H5P.getNFilters(plist.id());
    std::vector<int> codes;
    for (std::int64_t i = 0; i < count; ++i) codes.push_back(b.H5P.getFilterCode(plist.id(), static_cast<unsigned>(i)));
    plist.close();
    return codes;
}

std::vector<std::int64_t> H5Dataset::getChunkSize() {
    // The library has chunk extents only for a chunked layout and reports an error for others, so
    // the layout is checked first. layout() opens and closes a property list of its own.
    if (layout() != H5D_layout_t::CHUNKED) return {};
    CreatePlist plist(datasetId());
    auto extents = HDF5Bindings::instance().H5P.getChunkSize(plist.id());
    plist.close();
    return extents;
}

H5D_layout_t H5Dataset::layout() {
    CreatePlist plist(datasetId());
    const auto result = HDF5Bindings::instance().H5P.getLayout(plist.id());
    plist.close();
    return result;
}

std::string H5Dataset::dataType() {
    TypeInfo type = getTypeInfo(HDF5Bindings::instance().H5D.getType(datasetId()));
    std::string text = type.toString();
    type.dispose();
    return text;
}

void H5Dataset::close() {
    if (_isClosed) return;
    // Set before the library call, so a close that throws is not tried again. From here
    // datasetId() returns -1, which is why the next line uses the field itself.
    _isClosed = true;
    HDF5Bindings::instance().H5D.close(_datasetId);
}

}  // namespace h5
