/*
 * Lists what can be plotted in an HDF5 file by walking its groups and turning datasets with
 * coordinates into plot items, each with a label, a unit and one entry per dimension. A group's
 * subgroups come first; its own datasets are then read by their "coordinates" text when a member
 * is named like dim_0, and by "DIMENSION_LIST" when that yields nothing. Reading references opens
 * datasets, so the helpers share the duty of closing them on success and on failure, and one label
 * table serves a whole listing. Separate checks on a file's first bytes help to tell a damaged
 * HDF5 file from another kind.
 */
#include "netcdf4_agent/engine/processing/variable_discovery.h"

#include <unordered_map>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>

#include "h5_reader.h"
#include "utility/h5_text.h"
#include "netcdf4_agent/utility/engine_log.h"
#include "netcdf4_agent/utility/errors.h"
#include "netcdf4_agent/utility/text_form.h"

namespace netcdf4_agent {

// Looks only at the names, so a missing attribute can be told from one that is there but cannot be
// read.
bool hasAttribute(const h5::H5Dataset& dataset, const std::string& name) {
    const auto& names = dataset.attr().names();
    return std::find(names.begin(), names.end(), name) != names.end();
}

namespace {

bool isDimensionName(const std::string& name) {
    constexpr std::string_view prefix = "dim_";
    // At least one digit must follow the prefix, and nothing but digits: dim_0 and dim_12 pass,
    // dim_, dim_x and dim_1a do not.
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// A scalar number equal to 1.
bool isOne(const h5::Value& value) {
    if (value.isInteger() || value.is<double>()) return value.toDouble() == 1.0;
    return false;
}

// A list whose first element is 1.
bool firstIsOne(const h5::Value& value) {
    if (value.isNumberList()) {
        const std::vector<double> numbers = value.numbers();
        // An empty list is tested first, as it has no front element.
        return !numbers.empty() && numbers.front() == 1.0;
    }
    if (const auto* list = value.getIf<h5::Value::List>())
        return !list->empty() && isOne(list->front());
    return false;
}

// Texts between single blanks; two blanks in a row give an empty name.
std::vector<std::string> splitAtBlanks(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t blank = text.find(' ', start);
        if (blank == std::string::npos) {
            // The rest is added even when empty, so an empty text gives one empty name and "x "
            // gives "x" and an empty one. Callers compare the number of parts with the number of
            // dimensions, so this counts.
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, blank - start));
        start = blank + 1;
    }
}

// A naming attribute (label, unit, error or join name) as text, in either form netCDF writes
// (Value::asText). For a label or a unit a number
// reads as its decimal form, as netCDF tools show it; any other kind, or one that cannot be
// read, is left out with a warning. An odd attribute costs only itself, never the variable.
std::optional<std::string> optionalText(const h5::H5Dataset& dataset, const std::string& name,
                                        bool numberAsText = false) {
    // Absence is normal and gives no warning; the warnings below are for attributes that exist but
    // cannot be used.
    if (!hasAttribute(dataset, name)) return std::nullopt;
    try {
        const h5::Value value = dataset.attr()[name];
        if (const auto* text = value.asText()) return *text;
        if (!numberAsText) {
            engineLogger().warning("The attribute " + name + " of " + dataset.path() + " is not read: it holds " +
                                   value.toString() + ", not a text");
            return std::nullopt;
        }
        // Whole numbers are written from their own type: passing them through a double would lose
        // digits above 2^53.
        if (const auto* i = value.getIf<std::int64_t>()) return std::to_string(*i);
        if (const auto* u = value.getIf<std::uint64_t>()) return std::to_string(*u);
        if (const auto* d = value.getIf<double>()) return h5::formatDouble(*d);
        // netCDF writes a number attribute as a list of one.
        if (value.isNumberList() && value.size() == 1) {
            const h5::Value::Storage& storage = value.storage();
            if (const auto* f = std::get_if<std::vector<float>>(&storage)) return h5::formatDouble(f->front());
            if (const auto* f = std::get_if<std::vector<double>>(&storage)) return h5::formatDouble(f->front());
            // Lists of the other number types are read as double, so a whole value has to be
            // recognised again: 5.0 becomes "5".
            const double number = value.numbers().front();
            // The bound lies just below 2^53, up to which a double holds every whole number
            // exactly, and it keeps the cast within range. NaN fails the comparison and is
            // formatted as a double.
            if (number == std::trunc(number) && std::abs(number) < 9.0e15) return std::to_string(std::int64_t(number));
            return h5::formatDouble(number);
        }
        engineLogger().warning("The attribute " + name + " of " + dataset.path() + " is not read: it holds " +
                               value.toString() + ", not a text");
    } catch (const std::exception& e) {
        engineLogger().warning("The attribute " + name + " of " + dataset.path() + " is not read", std::string(e.what()));
    }
    return std::nullopt;
}

std::shared_ptr<h5::H5Dataset> memberDataset(const std::shared_ptr<h5::H5Group>& group,
                                             const std::string& name) {
    h5::H5Group::Member member = (*group)[name];
    if (auto* dataset = std::get_if<std::shared_ptr<h5::H5Dataset>>(&member)) return *dataset;
    // The lookup has opened the group, so it is closed before the error is thrown.
    std::get<std::shared_ptr<h5::H5Group>>(member)->close();
    throw h5::Error("'" + name + "' is not part of this group");
}

// Takes null and already closed datasets, so cleanup paths may overlap, and turns a failed close
// into a warning so that it does not replace an error already on its way.
void closeQuietly(const std::shared_ptr<h5::H5Dataset>& dataset) {
    try {
        if (dataset && !dataset->isClosed()) dataset->close();
    } catch (const std::exception& e) {
        engineLogger().warning("Failed to close dataset " + dataset->path(), std::string(e.what()));
    }
}

// Closes every dataset that a "DIMENSION_LIST" value opened.
void closeReferences(const h5::Value& value) {
    if (const auto* dataset = value.getIf<std::shared_ptr<h5::H5Dataset>>()) {
        closeQuietly(*dataset);
    } else if (const auto* group = value.getIf<std::shared_ptr<h5::H5Group>>()) {
        try {
            (*group)->close();
        } catch (const std::exception&) {
        }
    } else if (const auto* list = value.getIf<h5::Value::List>()) {
        // The value is a list of lists, one inner list per dimension, so the references are
        // reached by recursion.
        for (const h5::Value& element : *list) closeReferences(element);
    }
}

// The coordinate datasets of a variable, in dimension order.
std::vector<std::shared_ptr<h5::H5Dataset>> coordinateDatasets(
    const std::shared_ptr<h5::H5Dataset>& dataset, const std::shared_ptr<h5::H5Group>& group,
    dataSourceType type, const h5::Value* dimensionList) {
    // The result belongs to the caller, which must close each dataset; on failure, those gathered
    // so far are closed here.
    std::vector<std::shared_ptr<h5::H5Dataset>> coordinates;
    try {
        if (type == dataSourceType::xArray) {
            // The names are looked up in the variable's own group, and their order in the text
            // becomes the dimension order.
            for (const std::string& name : splitAtBlanks(dataset->attr()["coordinates"].textOrSingle()))
                coordinates.push_back(memberDataset(group, name));
            return coordinates;
        }
        // Reading the attribute opens the datasets it refers to. A caller that has read it already
        // passes its value, which saves a second decoding and leaves one set of references to
        // close.
        const h5::Value list = dimensionList ? *dimensionList : dataset->attr()["DIMENSION_LIST"];
        try {
            const h5::Value::List& entries = list.list();
            for (std::size_t i = 0; i < entries.size(); ++i) {
                const h5::Value::List& scales = entries[i].list();
                // A dimension without a scale has no coordinate to draw against, so the variable
                // fails as a whole instead of getting a shorter list.
                if (scales.empty()) {
                    throw EngineError(cat("Dimension ", std::to_string(i), " of ", dataset->path(),
                                          " has no dimension scale"));
                }
                coordinates.push_back(scales.front().dataset());
            }
        } catch (...) {
            // Closes all references of the list, including entries not yet reached. Those already
            // gathered are met again by the outer handler, which skips closed ones.
            closeReferences(list);
            throw;
        }
        // Only the first scale of each entry is used; the file keeps no others open.
        for (const h5::Value& entry : list.list()) {
            const h5::Value::List& scales = entry.list();
            // Starts at 1 because the first scale is returned: for [[a], [b, c]] the result is a,
            // b and only c is closed.
            for (std::size_t k = 1; k < scales.size(); ++k) closeReferences(scales[k]);
        }
        return coordinates;
    } catch (...) {
        for (const auto& coordinate : coordinates) closeQuietly(coordinate);
        throw;
    }
}

// The label and unit of each coordinate seen so far in one listing, by path: a dimension that
// thousands of variables share is read once. Its attributes live beside the list of every
// variable that names it, which the library decodes again at each read.
using CoordinateLabels = std::unordered_map<std::string, std::pair<std::string, std::string>>;

// Builds the item from the variable's own texts and its coordinates. The coordinates are closed on
// every way out; the variable itself stays open for the caller to close. Without a label table,
// each coordinate's texts are read directly.
PlotItem itemFromDataset(const std::shared_ptr<h5::H5Dataset>& dataset,
                         const std::shared_ptr<h5::H5Group>& group, dataSourceType type,
                         DataType dType, const h5::Value* dimensionList, CoordinateLabels* known = nullptr) {
    const auto [label, unit] = getLabelAndUnit(dataset);
    std::optional<std::string> errorName = optionalText(*dataset, "__std");
    std::optional<std::string> joinName = optionalText(*dataset, "__join_plot");
    DimInfo mainVariable(dataset->name(), label, unit,
                         AxisSelection(AxisSelectionType::notApplicable), dType,
                         std::move(errorName));

    std::vector<std::shared_ptr<h5::H5Dataset>> coordinates =
        coordinateDatasets(dataset, group, type, dimensionList);
    std::vector<DimInfo> dimensions;
    try {
        for (std::size_t i = 0; i < coordinates.size(); ++i) {
            const auto& coordinate = coordinates[i];
            std::pair<std::string, std::string> labelAndUnit;
            if (known != nullptr) {
                auto seen = known->find(coordinate->path());
                // The path is the key, so variables that share a coordinate find the same entry,
                // and a label is read only on the first meeting.
                if (seen == known->end()) seen = known->emplace(coordinate->path(), getLabelAndUnit(coordinate)).first;
                labelAndUnit = seen->second;
            } else {
                labelAndUnit = getLabelAndUnit(coordinate);
            }
            const auto& [coordinateLabel, coordinateUnit] = labelAndUnit;
            engineLogger().fine("Coordinate " + coordinate->path() + ": (" + coordinateLabel + ", " +
                                coordinateUnit + ")");
            // Each dimension starts with the role of its position, at slice 0 and with a range
            // from 0 that has no upper end.
            AxisSelection selection(firstAxisRole(i, coordinates.size()));
            selection.sliceIndex = 0;
            selection.setRange(0, std::nullopt);
            dimensions.emplace_back(coordinate->path(), coordinateLabel, coordinateUnit, selection,
                                    DataType::double_);
            // Only the path and the texts are needed, so the coordinate is closed at once rather
            // than after the loop.
            coordinate->close();
        }
    } catch (...) {
        for (const auto& coordinate : coordinates) closeQuietly(coordinate);
        throw;
    }

    auto file = dataset->file();
    // The file handle can be null, and its path is needed for the item.
    if (!file) throw h5::Error("Failed to open file");
    return PlotItem(file->path(), dataset->path(), std::move(mainVariable), std::move(dimensions),
                    {}, std::move(joinName));
}

DataType dataTypeOf(h5::H5Dataset& dataset) {
    // Any compound type counts as complex; its fields are not examined here.
    return dataset.dataType() == "Compound" ? DataType::complex : DataType::double_;
}

// Runs body on each member dataset of the group, closing it afterwards. A dataset that
// fails to open or whose body fails (an odd attribute, a missing coordinate) is left out
// with a warning naming it: one bad variable costs only itself.
template <class Body>
void forEachDataset(const std::shared_ptr<h5::H5Group>& group, Body body) {
    for (const std::string& name : group->datasets()) {
        // Declared outside the try so that it can be closed after a failure too; it is still null
        // when the opening itself failed.
        std::shared_ptr<h5::H5Dataset> dataset;
        try {
            dataset = memberDataset(group, name);
            body(dataset);
        } catch (const std::exception& e) {
            engineLogger().warning("Skipping the variable " + group->path() + name, std::string(e.what()));
        }
        closeQuietly(dataset);
    }
}

// Text variables have no values to draw; they are not offered.
bool holdsText(h5::H5Dataset& dataset) { return dataset.dataType() == h5::label(h5::H5T_class_t::STRING); }

// Appends the items of the group and of the groups below it. The walk and the label table are
// passed down by reference, so the whole recursion shares them.
void collectItems(const std::shared_ptr<h5::H5Group>& group, h5::GroupWalk& walk, std::vector<PlotItem>& items,
                  CoordinateLabels& known) {
    walk.forEachNewSubgroup(*group, [&](const std::shared_ptr<h5::H5Group>& subgroup) {
        // A subgroup's items are gathered apart and added when it is done, so one that throws
        // halfway adds nothing.
        std::vector<PlotItem> below;
        collectItems(subgroup, walk, below, known);
        items.insert(items.end(), std::make_move_iterator(below.begin()), std::make_move_iterator(below.end()));
    });

    // Taken after the subgroups, so the later comparison counts only what this group's own
    // datasets gave.
    const std::size_t before = items.size();
    const auto& names = group->datasets();
    // One member named like dim_0 is enough to try the "coordinates" form for the whole group.
    if (std::any_of(names.begin(), names.end(), isDimensionName)) {
        forEachDataset(group, [&](const std::shared_ptr<h5::H5Dataset>& dataset) {
            if (!hasAttribute(*dataset, "coordinates")) return;
            const std::size_t coordinateCount = splitAtBlanks(dataset->attr()["coordinates"].textOrSingle()).size();
            // A dataset marked with "__is_std" equal to 1 is left out with one coordinate but
            // listed with two or more.
            if (hasAttribute(*dataset, "__is_std") && isOne(dataset->attr()["__is_std"]) && coordinateCount < 2) {
                return;  // an error variable of at most one dimension
            }
            if (holdsText(*dataset)) return;
            // Checked before any coordinate is opened, so a mismatch leaves nothing to close.
            requireOneCoordinatePerDimension(*dataset, coordinateCount);
            items.push_back(
                itemFromDataset(dataset, group, dataSourceType::xArray, dataTypeOf(*dataset), nullptr, &known));
        });
    }
    // A group with a dim_0 member but no item so far still goes on to the "DIMENSION_LIST" form;
    // one that gave items does not, so no variable is listed twice.
    if (items.size() > before) return;

    forEachDataset(group, [&](const std::shared_ptr<h5::H5Dataset>& dataset) {
        if (!hasAttribute(*dataset, "DIMENSION_LIST")) return;
        // From here the value holds open datasets, so each early return and each failure below has
        // to close them.
        const h5::Value dimensionList = dataset->attr()["DIMENSION_LIST"];
        try {
            if (hasAttribute(*dataset, "__is_std") && dimensionList.size() <= 1) {
                const h5::Value isStd = dataset->attr()["__is_std"];
                // The mark may be stored as a single number or as a list of one, so both forms are
                // tried.
                if (firstIsOne(isStd) || isOne(isStd)) {
                    closeReferences(dimensionList);
                    return;
                }
            }
            if (holdsText(*dataset)) {
                closeReferences(dimensionList);
                return;
            }
            requireOneCoordinatePerDimension(*dataset, dimensionList.size());
            // Nothing is closed here after success: itemFromDataset closes the first scale of each
            // dimension, and coordinateDatasets has closed the others.
            items.push_back(
                itemFromDataset(dataset, group, dataSourceType::normal, dataTypeOf(*dataset), &dimensionList, &known));
        } catch (...) {
            // Some references may be closed already; closing quietly skips those.
            closeReferences(dimensionList);
            throw;
        }
    });
}

}  // namespace

bool isNetCDFClassicFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char head[4] = {};
    // A file that cannot be opened or has fewer than four bytes is not a classic file.
    if (!in.read(head, sizeof head)) return false;
    // After the letters CDF comes the version byte: 1 for the classic format, 2 for 64-bit
    // offsets, 5 for 64-bit data.
    return head[0] == 'C' && head[1] == 'D' && head[2] == 'F' && (head[3] == 1 || head[3] == 2 || head[3] == 5);
}

// The format allows a block of foreign data before the signature, which then starts at 512, 1024,
// 2048 and so on, doubling each time.
bool hasHDF5Signature(const std::string& path) {
    static constexpr char kSignature[8] = {'\x89', 'H', 'D', 'F', '\r', '\n', '\x1a', '\n'};
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // The eight bytes must fit into the file: one of 520 bytes is tested at 0 and 512, one of 519
    // bytes only at 0.
    for (std::streamoff at = 0; at + 8 <= size; at = at == 0 ? 512 : at * 2) {
        char head[8] = {};
        in.seekg(at);
        if (!in.read(head, sizeof head)) return false;
        if (std::equal(head, head + 8, kSignature)) return true;
    }
    return false;
}

std::string damagedFileText(const std::string& libraryReason) {
    return "The file is damaged or cut short: " + libraryReason;
}

// Gives a text only when the library named a reason and the file looks like HDF5 or is empty;
// otherwise there is no value, and handleContent reports the failed scan without a text.
std::optional<std::string> damagedFileFailure(const std::string& path, const std::exception& failure) {
    const auto* h5Failure = dynamic_cast<const h5::Error*>(&failure);
    if (h5Failure == nullptr || h5Failure->libraryReason().empty()) return std::nullopt;
    // A file cut to nothing (a writer that truncated it and then failed) has no signature left.
    std::error_code ec;
    // The error-code forms do not throw. A missing file is not a regular one, so it does not count
    // as empty and then fails the signature test as well.
    const bool empty = std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) == 0 && !ec;
    if (!empty && !hasHDF5Signature(path)) return std::nullopt;
    // A failure of the system's file calls (a lock that a writer holds, no permission) says
    // nothing about the file's content.
    if (h5Failure->libraryReason().find("errno") != std::string::npos) return std::nullopt;
    return damagedFileText(h5Failure->libraryReason());
}

bool isNetCDFPlaceholderScale(const h5::H5Dataset& dataset) {
    if (!hasAttribute(dataset, "NAME")) return false;
    const h5::Value name = dataset.attr()["NAME"];
    const std::string* text = name.asText();
    // Only the beginning is compared, so whatever follows the placeholder text does not matter. A
    // NAME that is not a text gives false.
    return text != nullptr && text->starts_with(kNetCDFPlaceholderName);
}

std::string toString(dataSourceType type) {
    return type == dataSourceType::xArray ? "dataSourceType.xArray" : "dataSourceType.normal";
}

// One dimension gives x; two give y, x; three give y, x and average, and so does every further
// one. With a single dimension, position 0 must be x, hence the first test.
AxisSelectionType firstAxisRole(std::size_t position, std::size_t count) {
    if (count == 1) return AxisSelectionType::xAxis;
    if (position == 0) return AxisSelectionType::yAxis;
    if (position == 1) return AxisSelectionType::xAxis;
    return AxisSelectionType::average;
}

// For the label, long_name comes before NAME and the dataset's own name is the last resort.
// Numbers are accepted as text here, unlike for the error and join names.
std::pair<std::string, std::string> getLabelAndUnit(const std::shared_ptr<h5::H5Dataset>& dataset) {
    std::string label = dataset->name();
    if (auto longName = optionalText(*dataset, "long_name", true)) {
        label = *longName;
    } else if (auto name = optionalText(*dataset, "NAME", true);
               name && !name->empty() && !name->starts_with(kNetCDFPlaceholderName)) {
        // An unnamed scale (empty NAME) and netCDF's placeholder keep the dataset's own name.
        label = *name;
    }
    std::string unit;
    if (auto units = optionalText(*dataset, "units", true)) {
        // "unit" is read only when "units" is missing or unusable; with neither, the unit stays
        // empty.
        unit = *units;
    } else if (auto single = optionalText(*dataset, "unit", true)) {
        unit = *single;
    }
    return {label, unit};
}

PlotItem getPlotItemFromDataset(const std::shared_ptr<h5::H5Dataset>& dataset,
                                const std::shared_ptr<h5::H5Group>& group, dataSourceType type,
                                DataType dType) {
    // A single item is built without a label table, and "DIMENSION_LIST" is read from the dataset
    // when the type calls for it.
    return itemFromDataset(dataset, group, type, dType, nullptr);
}

void requireOneCoordinatePerDimension(const h5::H5Dataset& dataset, std::size_t coordinates) {
    // A variable with 3 dimensions and 2 coordinates throws; within a listing, forEachDataset
    // turns that into a warning and skips the variable.
    if (static_cast<std::int64_t>(coordinates) == dataset.ndim()) return;
    throw EngineError(cat(dataset.path(), " has ", std::to_string(dataset.ndim()), " dimensions but ",
                          std::to_string(coordinates), " coordinates"));
}

std::vector<PlotItem> getPlotItemsFromGroup(const std::shared_ptr<h5::H5Group>& group) {
    h5::GroupWalk walk(*group);
    std::vector<PlotItem> items;
    // The table lives for one call, so labels that changed in the file are read afresh by the next
    // listing.
    CoordinateLabels known;
    collectItems(group, walk, items, known);
    return items;
}

// Starts at the root group and closes it after a successful listing; the file stays open and is
// the caller's to close.
std::vector<PlotItem> getPlotItemsFromH5(const std::shared_ptr<h5::H5File>& file) {
    std::shared_ptr<h5::H5Group> root = file->group();
    std::vector<PlotItem> items = getPlotItemsFromGroup(root);
    root->close();
    return items;
}

}  // namespace netcdf4_agent
