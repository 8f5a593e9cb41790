// A plain-value description of one HDF5 / netCDF-4 file for the metadata panel: the root's
// snapshot record, the attributes of the tree by section, and per-dataset storage facts.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "h5_reader.h"

namespace netcdf4_agent {

using MetaMap = nlohmann::ordered_json;  // always an object; keeps insertion order

struct HDF5MetaData {
    MetaMap snapshot = MetaMap::object();
    MetaMap attributes = MetaMap::object();
    MetaMap h5Info = MetaMap::object();
};

// Dimension position -> names of datasets / dimension scales.
using NameLists = std::map<std::int64_t, std::vector<std::string>>;

// Sorts the attributes of one object into its sections; an attribute that cannot be read
// shows as unreadableText(reason) in its section.
void processAttributes(const h5::AttributeMgr& attributes, MetaMap& general, MetaMap& netCDF4,
                       NameLists& dimensionList, NameLists& referenceList, MetaMap& internal);

// "(unreadable: <reason>)".
std::string unreadableText(const std::string& reason);

// "1023 B", "1.00 KB", "1.00 MB", "1.00 GB".
std::string convertToHumanReadableSize(std::int64_t bytes);

struct H5DatasetInfo {
    explicit H5DatasetInfo(const std::shared_ptr<h5::H5Dataset>& dataset);
    // Only the general attributes: all that the summary shows of a dataset below the root.
    static H5DatasetInfo generalAttributesOf(const std::shared_ptr<h5::H5Dataset>& dataset);

    std::string name;
    std::vector<std::int64_t> shape;
    std::string dataType;
    h5::H5D_layout_t layout = h5::H5D_layout_t::LAYOUT_ERROR;
    std::vector<std::int64_t> chunks;
    h5::FilterSettings filter;
    std::vector<h5::FilterSettings> filters;  // the whole pipeline, in order
    std::vector<int> filterCodes;             // its codes, those outside the library's table too
    std::int64_t storageSize = 0;
    MetaMap attributes = MetaMap::object();
    MetaMap netCDF4Attributes = MetaMap::object();
    MetaMap internalAttributes = MetaMap::object();
    NameLists dimensionList;
    NameLists referenceList;

    MetaMap getDatasetInfo() const;

  private:
    H5DatasetInfo() = default;
};

// Each group once, however many links lead to it; a member group or dataset that cannot be
// read costs only its own entry.
// The summary shows the storage facts of the group's own datasets and, of the groups below,
// only their general attributes and those of their datasets: a group below the root is read
// for no more than that.
struct H5GroupInfo {
    explicit H5GroupInfo(const std::shared_ptr<h5::H5Group>& group);
    H5GroupInfo(const std::shared_ptr<h5::H5Group>& group, h5::GroupWalk& walk, bool attributesOnly = false);

    std::string name;
    std::vector<H5GroupInfo> groups;
    std::vector<H5DatasetInfo> datasets;
    MetaMap attributes = MetaMap::object();
    MetaMap h5Info = MetaMap::object();
    MetaMap netCDF4Attributes = MetaMap::object();
    MetaMap internalAttributes = MetaMap::object();

  private:
    void read(const std::shared_ptr<h5::H5Group>& group, h5::GroupWalk& walk, bool attributesOnly);
};

// Opens the file read-only, walks it and closes it again (also on failure, which propagates).
HDF5MetaData getHDF5MetaData(const std::string& path);

// The plain-value form of an attribute value; opened objects become their paths.
nlohmann::ordered_json metaValue(const h5::Value& value);

}  // namespace netcdf4_agent
