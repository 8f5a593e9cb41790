/*
 * Reads an HDF5 file's attributes and dataset descriptions into JSON. getHDF5MetaData opens the
 * file and builds an H5GroupInfo for the root, whose read() recurses through the subgroups and
 * merges their results upward. processAttributes files attributes by name into the general,
 * netCDF4 or internal section or into the dimension scale lists, converting values with metaValue
 * and JSON-like general texts with decodeIfJson. From subgroups only the general attributes reach
 * the result; full descriptions are made for the root's own datasets. An attribute or dataset that
 * cannot be read costs its own entry, not the whole result.
 */
#include "netcdf4_agent/engine/hdf5_metadata.h"

#include <array>
#include <cstdio>
#include <limits>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace netcdf4_agent {

namespace {

// Matched whole and with case: "units" is found here, "Units" is a general attribute.
constexpr std::array<std::string_view, 13> kNetCDF4Names = {
    "units", "long_name", "missing_value", "valid_min", "valid_max", "valid_range", "scale_factor",
    "add_offset", "coordinates", "signedness", "title", "history", "Conventions"};

bool isNetCDF4Name(const std::string& name) {
    // Covers names such as _FillValue, but also those with two underscores, so callers that keep
    // an internal section must test for "__" first.
    if (!name.empty() && name[0] == '_') return true;
    for (auto n : kNetCDF4Names)
        if (n == name) return true;
    return false;
}

// The decoder refuses numbers that overflow (1e1000), so infinities travel as marker texts
// that cannot come from the file (they hold an escaped NUL) and are put back after decoding.
void restoreInfinities(nlohmann::ordered_json& root) {
    // Iterative: a decoded text may nest deeper than the stack would allow.
    std::vector<nlohmann::ordered_json*> pending{&root};
    while (!pending.empty()) {
        nlohmann::ordered_json& j = *pending.back();
        // Popped before the element is changed. The stored pointers stay valid because elements
        // are only overwritten in place and no container grows or shrinks during the walk.
        pending.pop_back();
        if (j.is_string()) {
            const auto& s = j.get_ref<const std::string&>();
            // The length 10 is given because the marker starts with a NUL, at which a view made
            // from the bare literal would end: one NUL plus the nine characters of "+Infinity".
            if (s == std::string_view("\0+Infinity", 10)) j = std::numeric_limits<double>::infinity();
            else if (s == std::string_view("\0-Infinity", 10)) j = -std::numeric_limits<double>::infinity();
        } else if (j.is_structured()) {
            for (auto& item : j) pending.push_back(&item);
        }
    }
}

// Deeper texts stay text: decoded values are copied and shown by code that recurses.
constexpr std::size_t kMaxJsonDepth = 256;

// "[...]" or "{...}" with something between the brackets and no line break, as a JSON array
// or object on one line.
bool looksLikeJson(std::string_view t) {
    // "[]" and "{}" have nothing between the brackets and stay text.
    if (t.size() < 3) return false;
    const bool array = t.front() == '[' && t.back() == ']';
    const bool object = t.front() == '{' && t.back() == '}';
    if (!array && !object) return false;
    if (t.find_first_of("\n\r") != std::string_view::npos) return false;
    // These byte sequences are U+2028 and U+2029 in UTF-8, the Unicode line and paragraph
    // separators, which count as line breaks here.
    return t.find("\xE2\x80\xA8") == std::string_view::npos && t.find("\xE2\x80\xA9") == std::string_view::npos;
}

// One pass over the text: ": NaN", ": Infinity" and ": -Infinity" before ",", "}" or "]"
// outside string literals become a decodable value. Answers false when the nesting is too deep.
bool mapNonFinite(std::string_view text, std::string& out) {
    // NaN becomes the text "NULL" and stays a text after decoding; only the two infinity markers
    // are turned back into numbers. A word matches only with its colon and exactly one space
    // before it.
    static constexpr std::pair<std::string_view, std::string_view> kWords[] = {
        {": NaN", ": \"NULL\""},
        {": Infinity", ": \"\\u0000+Infinity\""},
        {": -Infinity", ": \"\\u0000-Infinity\""},
    };
    out.clear();
    out.reserve(text.size() + 16);
    bool inString = false;
    std::size_t depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            out += c;
            // The character after a backslash is copied along with it, so an escaped quote does
            // not end the string literal.
            if (c == '\\' && i + 1 < text.size()) out += text[++i];
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // 256 open brackets are accepted, the 257th gives up.
            if (++depth > kMaxJsonDepth) return false;
        } else if (c == ']' || c == '}') {
            // A surplus closing bracket must not wrap the unsigned depth around; the parser
            // rejects such a text later.
            if (depth > 0) --depth;
        } else if (c == ':') {
            bool replaced = false;
            for (const auto& [word, value] : kWords) {
                const std::size_t end = i + word.size();
                // The first test keeps text[end] inside the text. The delimiter test keeps longer
                // words such as ": NaNs" from being cut.
                if (end < text.size() && text.compare(i, word.size(), word) == 0 &&
                    (text[end] == ',' || text[end] == '}' || text[end] == ']')) {
                    out += value;
                    // The loop's ++i then lands on the delimiter, which is still copied and
                    // counted for the depth. In {"a": NaN} the colon is at 4 and end is 9, so i
                    // becomes 8 and the next round sees the brace at 9.
                    i = end - 1;
                    replaced = true;
                    break;
                }
            }
            if (replaced) continue;
        }
        out += c;
    }
    return true;
}

// Text that looks like a JSON array or object is decoded, with the non-standard NaN and
// infinities that some writers emit mapped first; anything that does not decode stays text.
nlohmann::ordered_json decodeIfJson(const std::string& text) {
    if (!looksLikeJson(text)) return text;
    std::string fixed;
    if (!mapNonFinite(text, fixed)) return text;
    try {
        auto decoded = nlohmann::ordered_json::parse(fixed);
        restoreInfinities(decoded);
        return decoded;
    } catch (const nlohmann::json::exception&) {
        // The attribute's own text is returned, not the copy with the replaced words.
        return text;
    }
}

void appendName(NameLists& lists, std::int64_t position, std::string name) {
    lists[position].push_back(std::move(name));
}

std::string objectName(const h5::Value& v) {
    // A null dataset or group pointer fails its test and falls through to toString. Datasets are
    // listed by name, groups by path.
    if (auto d = v.getIf<std::shared_ptr<h5::H5Dataset>>(); d && *d) return (*d)->name();
    if (auto g = v.getIf<std::shared_ptr<h5::H5Group>>(); g && *g) return (*g)->path();
    return v.toString();
}

nlohmann::ordered_json nameListsJson(const NameLists& lists) {
    auto out = nlohmann::ordered_json::object();
    // JSON object keys are texts, so dimension position 0 becomes the key "0".
    for (const auto& [position, names] : lists) out[std::to_string(position)] = names;
    return out;
}

}  // namespace

// Recurses into lists and maps, so the depth of the calls follows the nesting of the value.
// References to groups and datasets are shown as paths, and null ones as JSON null.
nlohmann::ordered_json metaValue(const h5::Value& value) {
    return std::visit(
        [](const auto& v) -> nlohmann::ordered_json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return nullptr;
            } else if constexpr (std::is_same_v<T, h5::Value::List>) {
                auto out = nlohmann::ordered_json::array();
                for (const auto& item : v) out.push_back(metaValue(item));
                return out;
            } else if constexpr (std::is_same_v<T, h5::Value::Map>) {
                auto out = nlohmann::ordered_json::object();
                for (const auto& [k, item] : v) out[k] = metaValue(item);
                return out;
            } else if constexpr (std::is_same_v<T, std::shared_ptr<h5::H5Group>>) {
                return v ? nlohmann::ordered_json(v->path()) : nlohmann::ordered_json(nullptr);
            } else if constexpr (std::is_same_v<T, std::shared_ptr<h5::H5Dataset>>) {
                return v ? nlohmann::ordered_json(v->path()) : nlohmann::ordered_json(nullptr);
            } else if constexpr (std::is_same_v<T, std::vector<std::int8_t>> ||
                                 std::is_same_v<T, std::vector<std::uint8_t>>) {
                // Bytes are widened to int so that they are listed as numbers.
                auto out = nlohmann::ordered_json::array();
                for (auto x : v) out.push_back(static_cast<int>(x));
                return out;
            } else {
                return nlohmann::ordered_json(v);
            }
        },
        value.storage());
}

namespace {

// The order of the tests decides the section: the two scale lists first, then names with "__",
// then the netCDF4 names, which would otherwise take the "__" names too. Only texts that end up in
// the general section are tried as JSON.
void sortAttribute(const std::string& name, const h5::Value& value, MetaMap& general, MetaMap& netCDF4,
                   NameLists& dimensionList, NameLists& referenceList, MetaMap& internal) {
    if (name == "DIMENSION_LIST") {
        const auto& entries = value.list();
        // The index is the dimension's position, and its entry holds either a list of scales or a
        // single reference. With entries [[lat, lat2], time], position 0 gets two names and
        // position 1 gets one.
        for (std::size_t b = 0; b < entries.size(); ++b) {
            const auto& refs = entries[b];
            if (refs.is<h5::Value::List>()) {
                for (const auto& ref : refs.list()) appendName(dimensionList, static_cast<std::int64_t>(b), objectName(ref));
            } else {
                appendName(dimensionList, static_cast<std::int64_t>(b), objectName(refs));
            }
        }
        return;
    }
    if (name == "REFERENCE_LIST") {
        // Each record names a dataset that uses this scale and the dimension it is attached to, so
        // a record with dataset temp and dimension 1 adds temp under position 1.
        for (const auto& record : value.list())
            appendName(referenceList, record.member("dimension").toInt64(), objectName(record.member("dataset")));
        return;
    }
    // A one-text list is netCDF's string attribute: shown as its text, as netCDF tools show it.
    const std::string* text = value.asText();
    if (name.rfind("__", 0) == 0) {
        internal[name] = text ? MetaMap(*text) : metaValue(value);
    } else if (isNetCDF4Name(name)) {
        netCDF4[name] = text ? MetaMap(*text) : metaValue(value);
    } else if (text) {
        general[name] = decodeIfJson(*text);
    } else {
        general[name] = metaValue(value);
    }
}

}  // namespace

void processAttributes(const h5::AttributeMgr& attributes, MetaMap& general, MetaMap& netCDF4,
                       NameLists& dimensionList, NameLists& referenceList, MetaMap& internal) {
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        const std::string& name = attributes.names()[i];
        // HDF5 marks dimension scales with these two attributes; they are left out for any object
        // that carries them.
        if (name == "CLASS" || name == "NAME") continue;
        try {
            // Reading is inside the try because it can throw as well as the sorting. The name is
            // fetched before, since the handler needs it.
            const h5::Value value = attributes.entry(i).second;
            sortAttribute(name, value, general, netCDF4, dimensionList, referenceList, internal);
        } catch (const std::exception& e) {
            // One attribute of a type the reader does not know costs only its own entry.
            const std::string shown = unreadableText(e.what());
            // Repeats the section choice of sortAttribute. A scale list that fails matches neither
            // test and appears as a general attribute; names it had already added to its list stay
            // there.
            if (name.rfind("__", 0) == 0) internal[name] = shown;
            else if (isNetCDF4Name(name)) netCDF4[name] = shown;
            else general[name] = shown;
        }
    }
}

std::string unreadableText(const std::string& reason) { return "(unreadable: " + reason + ")"; }

std::string convertToHumanReadableSize(std::int64_t n) {
    char buffer[64];
    const double x = static_cast<double>(n);
    // Units change at powers of 1024 and the rounding comes afterwards: 1536 gives "1.50 KB",
    // while 1048575 is still below the MB limit and gives "1024.00 KB". Sizes beyond the last
    // limit stay in GB.
    if (n < 1024) return std::to_string(n) + " B";
    if (n < 1048576) std::snprintf(buffer, sizeof buffer, "%.2f KB", x / 1024);
    else if (n < 1073741824) std::snprintf(buffer, sizeof buffer, "%.2f MB", x / 1024 / 1024);
    else std::snprintf(buffer, sizeof buffer, "%.2f GB", x / 1024 / 1024 / 1024);
    return buffer;
}

// An exception from the initializers ends the construction, and H5GroupInfo::read reports it as
// that dataset's error entry.
H5DatasetInfo::H5DatasetInfo(const std::shared_ptr<h5::H5Dataset>& dataset)
    : name(dataset->name()),
      shape(dataset->shape()),
      dataType(dataset->dataType()),
      layout(dataset->layout()),
      chunks(dataset->getChunkSize()),
      filters(dataset->getFilters()),
      filterCodes(dataset->getFilterCodes()),
      storageSize(dataset->storageSize()) {
    // Caught here so that a failing getFilter costs only this field and the attributes below are
    // still read.
    try {
        filter = dataset->getFilter();
    } catch (const std::exception&) {
        // A first filter outside the library's table: it is shown by its number below.
    }
    processAttributes(dataset->attr(), attributes, netCDF4Attributes, dimensionList, referenceList, internalAttributes);
}

// Fills only the name and the general attributes. The other fields are not read from the dataset,
// so getDatasetInfo has nothing to describe for such an object.
H5DatasetInfo H5DatasetInfo::generalAttributesOf(const std::shared_ptr<h5::H5Dataset>& dataset) {
    H5DatasetInfo info;
    info.name = dataset->name();
    const h5::AttributeMgr& attributes = dataset->attr();
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        const std::string& name = attributes.names()[i];
        // The other sections and the scale lists are not shown for it: not read at all (a
        // scale's reference list names every variable that uses it).
        if (name == "CLASS" || name == "NAME" || name == "DIMENSION_LIST" || name == "REFERENCE_LIST" ||
            name.rfind("_", 0) == 0 || isNetCDF4Name(name))
            continue;
        try {
            const h5::Value value = attributes.entry(i).second;
            const std::string* text = value.asText();
            // The same rule as for general attributes in sortAttribute, so an attribute looks
            // alike at every level of the file.
            info.attributes[name] = text ? decodeIfJson(*text) : metaValue(value);
        } catch (const std::exception& e) {
            info.attributes[name] = unreadableText(e.what());
        }
    }
    return info;
}

MetaMap H5DatasetInfo::getDatasetInfo() const {
    MetaMap info = MetaMap::object();
    info["name"] = name;
    info["shape"] = shape;
    info["dataType"] = dataType;
    info["layout"] = std::string(h5::label(layout));
    if (!chunks.empty()) info["chunks"] = chunks;
    // Shuffle usually comes first in the pipeline, so the compression is looked for anywhere
    // in it; the first other filter is named beside it.
    auto isCompression = [](const h5::FilterSettings& f) {
        return f.filter == h5::H5Z_filter_t::DEFLATE || f.filter == h5::H5Z_filter_t::SZIP;
    };
    // Both point into this object's filters or filter and own nothing.
    const h5::FilterSettings* compression = nullptr;
    const h5::FilterSettings* other = nullptr;
    for (const auto& f : filters) {
        if (isCompression(f)) {
            // The first match is kept: for shuffle followed by deflate, compression is the second
            // entry and other the first.
            if (!compression) compression = &f;
        } else if (f.filter != h5::H5Z_filter_t::NONE && !other) {
            other = &f;
        }
    }
    // With an empty pipeline list the single filter stands in, and the conditional picks which of
    // the two pointers receives it.
    if (filters.empty() && filter.filter != h5::H5Z_filter_t::NONE)
        (isCompression(filter) ? compression : other) = &filter;
    if (compression) {
        info["Compression"] = std::string(h5::label(compression->filter));
        for (const auto& [key, text] : compression->compressionInfo()) info[key] = text;
    } else {
        info["Compression"] = "No Compression";
    }
    if (other) {
        info["Filter"] = std::string(h5::label(other->filter));
    } else {
        // Reached when no other filter was found by name: the first code outside the library's
        // table is shown by its number.
        for (const int code : filterCodes) {
            if (h5::isKnownFilterCode(code)) continue;
            info["Filter"] = "Filter " + std::to_string(code);
            break;
        }
    }
    info["storageSize"] = convertToHumanReadableSize(storageSize);
    // The section appears only when at least one list has entries, and an empty list gets no key
    // of its own.
    if (!dimensionList.empty() || !referenceList.empty()) {
        MetaMap scales = MetaMap::object();
        if (!dimensionList.empty()) scales["Dimension List"] = nameListsJson(dimensionList);
        if (!referenceList.empty()) scales["Reference List"] = nameListsJson(referenceList);
        info["HDF5 Dimension Scales"] = std::move(scales);
    }
    if (!netCDF4Attributes.empty()) info["NetCDF4 Attributes"] = netCDF4Attributes;
    if (!internalAttributes.empty()) info["Internal Attributes"] = internalAttributes;
    return info;
}

// Entry point for a whole tree: it creates the walk that the constructor below passes down to the
// subgroups, and asks for full dataset descriptions.
H5GroupInfo::H5GroupInfo(const std::shared_ptr<h5::H5Group>& group) : name(group->path()) {
    h5::GroupWalk walk(*group);
    read(group, walk, false);
}

H5GroupInfo::H5GroupInfo(const std::shared_ptr<h5::H5Group>& group, h5::GroupWalk& walk, bool attributesOnly)
    : name(group->path()) {
    read(group, walk, attributesOnly);
}

// Subgroups are complete, with their own subgroups merged in, before this group copies anything
// from them. With attributesOnly, datasets give just their general attributes and add nothing to
// h5Info.
void H5GroupInfo::read(const std::shared_ptr<h5::H5Group>& group, h5::GroupWalk& walk, bool attributesOnly) {
    // processAttributes needs somewhere to put scale lists, but a group does not show any.
    NameLists unusedDimensions, unusedReferences;
    processAttributes(group->attr(), attributes, netCDF4Attributes, unusedDimensions, unusedReferences, internalAttributes);
    walk.forEachNewSubgroup(*group, [&](const std::shared_ptr<h5::H5Group>& subgroup) {
        // The nested constructor runs this method again with the same walk and with attributesOnly
        // set, whatever this group's own setting is.
        groups.emplace_back(subgroup, walk, true);
    });
    for (const auto& member : group->datasets()) {
        std::shared_ptr<h5::H5Dataset> dataset;
        try {
            // std::get throws when the member is not a dataset, and the handler below then treats
            // it like one that cannot be read.
            dataset = std::get<std::shared_ptr<h5::H5Dataset>>((*group)[member]);
            if (attributesOnly) datasets.push_back(H5DatasetInfo::generalAttributesOf(dataset));
            else datasets.emplace_back(dataset);
        } catch (const std::exception& e) {
            // Without a description to show, the failure takes its place under the member's name;
            // with attributesOnly the dataset is just left out.
            if (!attributesOnly) h5Info[member] = MetaMap{{"name", member}, {"error", unreadableText(e.what())}};
        }
        // Each dataset is closed before the next one is opened, also when reading it failed. Its
        // data is already copied, so an error on closing loses nothing and is ignored.
        try {
            if (dataset) dataset->close();
        } catch (const std::exception&) {
        }
    }
    // Only name and attributes are taken from a subgroup. It gets an entry even when it has no
    // attributes, unlike the datasets below, and an existing entry with the same key is replaced.
    for (const auto& g : groups) attributes[g.name] = g.attributes;
    if (!netCDF4Attributes.empty()) h5Info["NetCDF4 Attributes"] = netCDF4Attributes;
    if (!internalAttributes.empty()) h5Info["Internal Attributes"] = internalAttributes;
    for (const auto& d : datasets) {
        if (!d.attributes.empty()) attributes[d.name] = d.attributes;
        if (!attributesOnly) h5Info[d.name] = d.getDatasetInfo();
    }
}

HDF5MetaData getHDF5MetaData(const std::string& path) {
    // Outside the try: if opening throws, there is no file to close.
    auto file = h5::H5File::open(path);
    HDF5MetaData result;
    try {
        // root lives only inside this block, so its contents are moved out and it is gone before
        // the file is closed.
        H5GroupInfo root(file->group());
        result.attributes = std::move(root.attributes);
        result.h5Info = std::move(root.h5Info);
    } catch (...) {
        // Closes the file on the failing path as well, then passes the same exception on.
        file->close();
        throw;
    }
    file->close();
    for (const char* key : {"snapshot", "Snapshot"}) {
        auto it = result.attributes.find(key);
        // Only an object is lifted out, for example an attribute text that decodeIfJson decoded. A
        // plain text under "snapshot" stays among the attributes and "Snapshot" is tried next.
        if (it != result.attributes.end() && it->is_object()) {
            // Copied before the erase, which ends the life of the element that the iterator refers
            // to. The break leaves a second match in the attributes.
            result.snapshot = *it;
            result.attributes.erase(key);
            break;
        }
    }
    return result;
}

}  // namespace netcdf4_agent
