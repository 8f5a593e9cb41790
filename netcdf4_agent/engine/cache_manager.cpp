#include "netcdf4_agent/engine/cache_manager.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <tuple>

#include <quvo/operations.h>

#include "h5_reader.h"
#include "netcdf4_agent/engine/float64_view.h"
#include "netcdf4_agent/engine/ndarray_target.h"
#include "netcdf4_agent/engine/processing/variable_discovery.h"
#include "netcdf4_agent/engine/slice_reading.h"
#include "netcdf4_agent/utility/engine_log.h"
#include "netcdf4_agent/utility/errors.h"
#include "netcdf4_agent/utility/text_form.h"

namespace netcdf4_agent {

namespace {

// The integers of a typed integer list or of a list of integer values; none otherwise.
std::optional<std::vector<std::int64_t>> integerList(const h5::Value& value) {
    return std::visit(
        [](const auto& v) -> std::optional<std::vector<std::int64_t>> {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, h5::Value::List>) {
                std::vector<std::int64_t> out;
                for (const h5::Value& element : v) {
                    if (!element.isInteger()) return std::nullopt;
                    out.push_back(element.toInt64());
                }
                return out;
            } else if constexpr (std::is_same_v<V, std::vector<std::uint64_t>>) {
                std::vector<std::int64_t> out;
                for (std::uint64_t e : v) out.push_back(h5::Value(e).toInt64());
                return out;
            } else if constexpr (std::is_same_v<V, std::vector<std::int8_t>> ||
                                 std::is_same_v<V, std::vector<std::int16_t>> ||
                                 std::is_same_v<V, std::vector<std::int32_t>> ||
                                 std::is_same_v<V, std::vector<std::int64_t>> ||
                                 std::is_same_v<V, std::vector<std::uint8_t>> ||
                                 std::is_same_v<V, std::vector<std::uint16_t>> ||
                                 std::is_same_v<V, std::vector<std::uint32_t>>) {
                return std::vector<std::int64_t>(v.begin(), v.end());
            } else {
                return std::nullopt;
            }
        },
        value.storage());
}

// The numbers of "_FillValue" and "missing_value" (a number or a list of numbers each); an
// attribute of another kind marks nothing.
// Without "_FillValue", netCDF's default fill for floating-point variables marks the points
// never written (ncgen's 9.97e36); no measured value comes near it.
constexpr double kNetCDFDefaultFill = 9.9692099683868690e+36;

std::vector<MissingMark> missingValueMarks(const h5::H5Dataset& dataset) {
    std::vector<MissingMark> marks;
    if (!hasAttribute(dataset, "_FillValue")) marks.push_back(kNetCDFDefaultFill);
    // Each number as stored: a 64-bit integer fill does not survive a double.
    auto add = [&marks](auto number) {
        using N = decltype(number);
        if constexpr (std::is_floating_point_v<N>)
            marks.push_back(static_cast<double>(number));
        else if constexpr (std::is_signed_v<N>)
            marks.push_back(static_cast<std::int64_t>(number));
        else
            marks.push_back(static_cast<std::uint64_t>(number));
    };
    for (const char* name : {"_FillValue", "missing_value"}) {
        if (!hasAttribute(dataset, name)) continue;
        try {
            const h5::Value value = dataset.attr()[name];
            std::visit(
                [&](const auto& v) {
                    using V = std::decay_t<decltype(v)>;
                    if constexpr (std::is_arithmetic_v<V>) {
                        add(v);
                    } else if constexpr (requires { typename V::value_type; }) {
                        if constexpr (std::is_arithmetic_v<typename V::value_type>)
                            for (const auto number : v) add(number);
                    }
                },
                value.storage());
        } catch (const std::exception& e) {
            engineLogger().warning("The attribute " + std::string(name) + " of " + dataset.path() + " is not read",
                                   std::string(e.what()));
        }
    }
    return marks;
}

// A fill value as the unsigned view of its variable reads it.
MissingMark unsignedMark(const MissingMark& mark, int bits) {
    return std::visit(
        [bits](auto m) -> MissingMark {
            using M = decltype(m);
            if constexpr (std::is_same_v<M, std::int64_t>) {
                if (bits == 64 && m < 0) return static_cast<std::uint64_t>(m);
                return unsignedBound(m, bits);
            } else if constexpr (std::is_same_v<M, double>) {
                return unsignedBound(m, bits);
            } else {
                return m;
            }
        },
        mark);
}

bool holdsTrue(const h5::H5Dataset& dataset) {
    const h5::Value value = dataset.attr()["completed"];
    const std::string* text = value.asText();
    return text != nullptr && *text == "TRUE";
}

bool lessSlice(const AxisSlice& a, const AxisSlice& b) {
    return std::tie(a.start, a.stop, a.step) < std::tie(b.start, b.stop, b.step);
}

quvo::ndarray oneElementArray(const quvo::Element& element) {
    return std::visit(
        [](const auto& v) -> quvo::ndarray {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, double> || std::is_same_v<V, std::int64_t>) {
                const V one[1] = {v};
                return quvo::ndarray::fromBuffer<V>(std::span<const V>(one), {1});
            } else if constexpr (std::is_same_v<V, quvo::Complex>) {
                const std::complex<double> one[1] = {{v.real, v.imaginary}};
                return quvo::ndarray::fromBuffer<std::complex<double>>(
                    std::span<const std::complex<double>>(one), {1});
            } else {
                throw EngineError("A mean gave a text");
            }
        },
        element);
}

// A file that is HDF5 but that the library refuses (cut short, damaged) says so, with the
// library's reason, rather than the bare "Failed to open file".
std::shared_ptr<h5::H5File> openFile(const std::string& path) {
    try {
        return h5::H5File::open(path);
    } catch (const std::exception& e) {
        if (std::optional<std::string> damaged = damagedFileFailure(path, e)) throw EngineError(*damaged);
        throw;
    }
}

// Whether an SWMR writer holds the file open: its superblock (version 3, at the start of the
// file or after a user block of 512 bytes times a power of two) carries the flag of SWMR
// writing. Such a writer keeps what readers see consistent at every moment.
bool openForSwmrWriting(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    static constexpr unsigned char kSignature[8] = {0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n'};
    bool swmr = false;
    for (long offset = 0; offset <= (1L << 20); offset = offset == 0 ? 512 : offset * 2) {
        unsigned char head[12] = {};
        if (std::fseek(file, offset, SEEK_SET) != 0 || std::fread(head, 1, sizeof head, file) != sizeof head) break;
        if (std::memcmp(head, kSignature, sizeof kSignature) != 0) continue;
        constexpr unsigned char kSwmrWrite = 0x04;
        swmr = head[8] >= 3 && (head[11] & kSwmrWrite) != 0;
        break;
    }
    std::fclose(file);
    return swmr;
}

}  // namespace

bool operator<(const SelectionKey& a, const SelectionKey& b) {
    if (a.slices != b.slices) {
        return std::lexicographical_compare(a.slices.begin(), a.slices.end(), b.slices.begin(),
                                            b.slices.end(), lessSlice);
    }
    if (a.averaged != b.averaged) return a.averaged < b.averaged;
    return a.dType < b.dType;
}

// --- CacheItem ---

std::optional<CacheItem::FileStamp> CacheItem::stampOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileStamp{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::uint64_t(st.st_size),
                     std::int64_t(st.st_mtim.tv_sec) * 1000000000 + std::int64_t(st.st_mtim.tv_nsec)};
}

void CacheItem::checkUnchanged() const {
    if (!completed_ || cursor_ || !stamp_) return;
    const std::optional<FileStamp> now = stampOf(filePath_);
    if (!now) throw EngineError(kFileChangedOnDisk);
    const bool replaced = now->device != stamp_->device || now->inode != stamp_->inode;
    const bool shorter = now->size < stamp_->size;
    // The same file at its size or longer with a new time is a measurement program writing on
    // (in place or appending): it is read on.
    if (replaced || shorter) throw EngineError(kFileChangedOnDisk);
    stamp_ = now;
}

void CacheItem::forgetReadsOfARewrittenFile() {
    if (!completed_ || cursor_ || !stamp_ || arrays_.empty()) return;
    const std::optional<FileStamp> now = stampOf(filePath_);
    if (!now || now->modifiedNs == stamp_->modifiedNs) return;
    // Only the time is taken over: the next read still compares identity and size.
    stamp_->modifiedNs = now->modifiedNs;
    arrays_.clear();
    // The library's buffers of the dataset hold the old values too; only an extent that can
    // move is worth a refresh (each one makes the library open the dataset anew).
    if (growable_) refreshExtent(*now);
}

bool CacheItem::modifiedJustNow(const FileStamp& stamp, std::chrono::nanoseconds window) {
    // A file's time moves in steps of the kernel's clock tick: a write in the same step as a
    // look leaves the stamp as it was. Until its time is a while in the past, a file is looked
    // at again.
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const std::int64_t windowNs = window.count();
    return now - stamp.modifiedNs < windowNs && stamp.modifiedNs - now < windowNs;
}

bool CacheItem::refreshExtent(const FileStamp& now) {
    extentStamp_ = now;
    extentLookAgain_ = modifiedJustNow(now);
    try {
        dataset_->refresh();
        return true;
    } catch (const std::exception& e) {
        // A dataset the library can no longer refresh is not the one in the file any more.
        engineLogger().fine("The extent of " + dataset_->path() + " is not looked at again: " + e.what());
        invalidated_ = true;
        return false;
    }
}

const std::vector<std::int64_t>& CacheItem::followExtent() {
    if (!completed_ || cursor_) return dataset_->shape();  // the writer's marks say when it moved on
    // A fixed extent never moves; a growable one only when the file changed since the last
    // look. A refresh on every plot would also fail the reads of other handles of the dataset.
    if (!growable_ || invalidated_) return dataset_->shape();
    const std::optional<FileStamp> now = stampOf(filePath_);
    if (!now || (extentStamp_ && *now == *extentStamp_ && !extentLookAgain_)) return dataset_->shape();
    const std::vector<std::int64_t> before = dataset_->shape();
    if (refreshExtent(*now) && dataset_->shape() != before) arrays_.clear();
    return dataset_->shape();
}

CacheItem::CacheItem(const std::shared_ptr<h5::H5File>& file, const std::string& datasetName)
    : filePath_(file->path()), stamp_(stampOf(file->path())), lastLook_(stamp_), extentStamp_(stamp_) {
    lookAgain_ = extentLookAgain_ = stamp_ && modifiedJustNow(*stamp_);
    dataset_ = file->openDataset(datasetName);
    try {
        try {
            growable_ = dataset_->canGrow();
        } catch (const std::exception&) {
            growable_ = false;  // a dataspace without simple extents does not grow
        }
        placeholderScale_ = isNetCDFPlaceholderScale(*dataset_);
        fillValues_ = missingValueMarks(*dataset_);
        packing_ = packingOf(*dataset_);
        unsignedBits_ = unsignedViewBits(*dataset_);
        if (unsignedBits_ != 0) {
            for (MissingMark& mark : fillValues_) mark = unsignedMark(mark, unsignedBits_);
            if (packing_.validMin) packing_.validMin = unsignedBound(*packing_.validMin, unsignedBits_);
            if (packing_.validMax) packing_.validMax = unsignedBound(*packing_.validMax, unsignedBits_);
        }
        if (!hasAttribute(*dataset_, "completed")) return;
        marked_ = true;
        completed_ = holdsTrue(*dataset_);
        if (hasAttribute(*dataset_, "__cursor"))
            cursor_ = integerList(dataset_->attr()["__cursor"]);
        if (hasAttribute(*dataset_, "__shape"))
            liveShape_ = integerList(dataset_->attr()["__shape"]);
    } catch (...) {
        try {
            dataset_->close();
        } catch (...) {
        }
        throw;
    }
}

bool CacheItem::keyInUse(const SelectionKey& key, std::int64_t exceptPlot) const {
    return std::any_of(plotKeys_.begin(), plotKeys_.end(), [&](const auto& entry) {
        return entry.first != exceptPlot && entry.second == key;
    });
}

quvo::ndarray CacheItem::getData(std::int64_t plotId, const std::vector<AxisSlice>& slices,
                                 const std::vector<std::int64_t>& averagedPositions,
                                 DataType dType) {
    SelectionKey key{slices, averagedPositions, dType};

    auto entry = plotKeys_.find(plotId);
    if (entry == plotKeys_.end()) {
        plotKeys_.emplace(plotId, key);
    } else if (!(entry->second == key)) {
        const SelectionKey old = entry->second;
        entry->second = key;
        if (!keyInUse(old, plotId)) arrays_.erase(old);
    }

    forgetReadsOfARewrittenFile();
    if (auto cached = arrays_.find(key); cached != arrays_.end()) return cached->second.array;
    quvo::ndarray array = read(key);
    arrays_.emplace(std::move(key), Cached{array, {}, std::nullopt});
    return array;
}

AxisValues CacheItem::axisValues(double factor,
                                 const std::function<AxisValues(const quvo::ndarray&)>& make) {
    auto entry = arrays_.find(SelectionKey{});
    if (entry == arrays_.end()) throw EngineError("The coordinate was not read before its values");
    // By bits: -0 and 0 scale to different zeros, and a factor that failed was never kept.
    for (const auto& [made, values] : entry->second.axisValues) {
        if (std::bit_cast<std::uint64_t>(made) == std::bit_cast<std::uint64_t>(factor)) return values;
    }
    AxisValues values = make(entry->second.array);
    entry->second.axisValues.emplace_back(factor, values);
    return values;
}

quvo::ndarray CacheItem::read(const SelectionKey& key) const {
    const std::vector<std::int64_t>& averaged = key.averaged;
    auto isAveraged = [&](std::int64_t i) {
        return std::find(averaged.begin(), averaged.end(), i) != averaged.end();
    };

    // Dimensions sliced to one index lose their axis; their position once the averaged
    // dimensions are gone.
    std::vector<std::int64_t> squeezed;
    for (std::size_t i = 0; i < key.slices.size(); ++i) {
        const AxisSlice& s = key.slices[i];
        const auto position = static_cast<std::int64_t>(i);
        if (s.stop && *s.stop - s.start == 1 && !isAveraged(position)) {
            const auto before = std::count_if(averaged.begin(), averaged.end(),
                                              [&](std::int64_t a) { return a < position; });
            squeezed.push_back(position - before);
        }
    }

    if (!key.slices.empty()) requireOneCoordinatePerDimension(*dataset_, key.slices.size());
    std::vector<AxisSlice> slices = key.slices;
    if (slices.empty())
        slices.assign(static_cast<std::size_t>(dataset_->ndim()), AxisSlice{0, std::nullopt, 1});
    if (liveShape_ && !liveShape_->empty()) {
        for (std::size_t i = 0; i < slices.size() && i < liveShape_->size(); ++i) {
            if (!slices[i].stop) slices[i].stop = (*liveShape_)[i];
        }
    }

    // A live file before its first record: the writer has not extended the dataset yet. A
    // dataset without the writer's marks is not refreshed by the idle passes, so it is looked
    // at again here, each time it is read while it is empty.
    auto hasNoRecords = [&] {
        const std::vector<std::int64_t>& shape = dataset_->shape();
        if (std::find(shape.begin(), shape.end(), 0) != shape.end()) return true;
        // an open slice that the writer's "__shape" ends at 0
        for (std::size_t i = 0; i < slices.size(); ++i) {
            const bool open = i >= key.slices.size() || !key.slices[i].stop;
            if (open && slices[i].stop && *slices[i].stop == 0) return true;
        }
        return false;
    };
    if (hasNoRecords()) {
        const std::vector<std::int64_t>& shape = dataset_->shape();
        if (std::find(shape.begin(), shape.end(), 0) != shape.end()) dataset_->refresh();
        if (hasNoRecords()) {
            // Only a dataset that may still get records waits for them. A writer with its marks
            // fills a fixed extent as well as a growing one: its "completed" decides.
            const bool finished = cursor_ ? completed_ : (hasAttribute(*dataset_, "completed") && completed_);
            if (finished || (!cursor_ && !dataset_->canGrow())) throw TextError(kDatasetEmpty);
            throw NoRecordsYet();
        }
    }

    if (h5::getNElem(dataset_->shape()) > kMaxDatasetElements) throw EngineError(kDatasetTooLarge);
    checkUnchanged();

    std::vector<h5::Index> indices;
    indices.reserve(slices.size());
    for (const AxisSlice& s : slices) indices.emplace_back(h5::Slice(s.start, s.stop, s.step));
    NdarrayTarget target;
    dataset_->readInto(indices, target);
    // Missing points are NaN before anything averages, ranges, bins or thins the values, and
    // packed numbers are physical values from then on.
    quvo::ndarray stored = asUnsigned(target.take(), unsignedBits_);
    const quvo::DType storedType = stored.dtype();
    quvo::ndarray array = maskedAndUnpacked(withMissingAsNaN(std::move(stored), fillValues_), storedType, packing_);

    if (array.dtype() == quvo::DType::string) {
        if (!averaged.empty()) throw EngineError(kCannotAverageText);
    } else if (!averaged.empty()) {
        // Without averaged positions nothing is averaged, so the read array is kept as it is.
        quvo::ElementOrArray mean = quvo::nanmean(array, averaged);
        if (auto* reduced = std::get_if<quvo::ndarray>(&mean)) {
            array = *reduced;
        } else {
            quvo::Element single = std::visit(
                [](auto&& v) -> quvo::Element {
                    if constexpr (std::is_same_v<std::decay_t<decltype(v)>, quvo::ndarray>) {
                        throw EngineError("unreachable");
                    } else {
                        return v;
                    }
                },
                std::move(mean));
            array = oneElementArray(single);
        }
    }

    std::vector<std::int64_t> shape = array.shape();
    for (auto it = squeezed.rbegin(); it != squeezed.rend(); ++it) {
        if (*it >= 0 && *it < static_cast<std::int64_t>(shape.size()))
            shape.erase(shape.begin() + static_cast<std::ptrdiff_t>(*it));
    }
    if (shape.empty()) shape = {array.size()};
    array.reshape(shape);
    // Every computation reads float64: a float32 selection is converted once here and kept so,
    // not again for each result (a zoom step on a long line would convert it every time).
    if (array.dtype() == quvo::DType::float32 && key.dType == DataType::double_) array = toFloat64(array);
    return array;
}

std::optional<std::pair<double, double>> CacheItem::knownRange(const quvo::ndarray& array) {
    if (array.dtype() != quvo::DType::float64) return std::nullopt;
    for (auto& [key, cached] : arrays_) {
        // The same handle is the same native array: its elements, in its shape.
        if (cached.array.handle() != array.handle()) continue;
        if (!cached.range) cached.range = nanRange(Float64View(cached.array).span());
        return cached.range;
    }
    return std::nullopt;
}

bool CacheItem::extentMovedOn(bool stampCounts) {
    const std::optional<FileStamp> now = stampOf(filePath_);
    if (!now) {
        // Gone from its path: the plots are computed once more, and say so.
        const bool wasThere = lastLook_.has_value();
        lastLook_.reset();
        return wasThere;
    }
    const bool changed = !lastLook_ || *now != *lastLook_;
    if (!changed && !lookAgain_) return false;
    lastLook_ = now;
    lookAgain_ = modifiedJustNow(*now);
    if (invalidated_) return changed;
    const std::vector<std::int64_t> before = dataset_->shape();
    followExtent();
    // A dataset the library dropped belongs to a file written anew; a file without a writer's
    // marks that changed at the same extent may hold other values (written anew in the same
    // layout). Either way its plots are computed again, which opens the file afresh or says
    // that it changed. In a file whose writer marks its progress, and for a dataset it marked
    // finished, only the extent counts.
    if (invalidated_) return true;
    return (changed && stampCounts && !marked_) || dataset_->shape() != before;
}

bool CacheItem::isUpdated(bool fileHasWriterMarks) {
    if (completed_ && !cursor_) return extentMovedOn(!fileHasWriterMarks);
    if (completed_) return false;
    dataset_->refresh();
    if (liveShape_ && !liveShape_->empty()) liveShape_ = integerList(dataset_->attr()["__shape"]);
    if (!cursor_ || cursor_->empty()) return false;
    std::optional<std::vector<std::int64_t>> now = integerList(dataset_->attr()["__cursor"]);
    if (!now) {
        throw EngineError(
            cat("The attribute __cursor of ", dataset_->path(), " is not a list of integers"));
    }
    if (*now == *cursor_) return false;
    completed_ = holdsTrue(*dataset_);
    cursor_ = std::move(now);
    plotKeys_.clear();
    arrays_.clear();
    return true;
}

void CacheItem::forgetPlot(std::int64_t plotId) {
    auto entry = plotKeys_.find(plotId);
    if (entry == plotKeys_.end()) return;
    const SelectionKey old = entry->second;
    plotKeys_.erase(entry);
    if (!keyInUse(old, plotId)) arrays_.erase(old);
}

// --- CacheManager ---

CacheManager::~CacheManager() {
    for (auto& [path, file] : files_) {
        try {
            file->close();
        } catch (const std::exception& e) {
            engineLogger().warning("Failed to close " + path, std::string(e.what()));
        }
    }
}

CacheManager::FileUsers* CacheManager::fileUsers(const std::string& filePath) {
    auto it = std::find_if(users_.begin(), users_.end(),
                           [&](const FileUsers& f) { return f.filePath == filePath; });
    return it == users_.end() ? nullptr : &*it;
}

const CacheManager::FileUsers* CacheManager::fileUsers(const std::string& filePath) const {
    return const_cast<CacheManager*>(this)->fileUsers(filePath);
}

std::shared_ptr<h5::H5File> CacheManager::file(const std::string& filePath) const {
    auto it = files_.find(filePath);
    return it == files_.end() ? nullptr : it->second;
}

const CacheItem* CacheManager::item(const std::string& filePath,
                                    const std::string& datasetName) const {
    auto file = items_.find(filePath);
    if (file == items_.end()) return nullptr;
    auto dataset = file->second.find(datasetName);
    return dataset == file->second.end() ? nullptr : dataset->second.get();
}

std::vector<std::int64_t> CacheManager::users(const std::string& filePath,
                                              const std::string& datasetName) const {
    if (const FileUsers* f = fileUsers(filePath)) {
        for (const DatasetUsers& d : f->datasets) {
            if (d.datasetName == datasetName) return d.plotIds;
        }
    }
    return {};
}

void CacheManager::closeFile(const std::string& filePath) {
    auto it = files_.find(filePath);
    if (it == files_.end()) return;
    std::shared_ptr<h5::H5File> file = it->second;
    files_.erase(it);
    items_.erase(filePath);
    if (auto record = records_.find(filePath); record != records_.end()) record->second.openedStamp.reset();
    pruneRecord(filePath);
    file->close();
}

void CacheManager::dropChangedFile(const std::string& filePath) {
    try {
        closeFile(filePath);
    } catch (const std::exception& e) {
        // Whatever the library still holds, the file is not read through that handle again.
        engineLogger().warning("Failed to close " + filePath, std::string(e.what()));
    }
    // An object the library kept open would keep its old view of the file alive, and the next
    // open would get that view back: "Failed to open dataset" for a file that is fine.
    try {
        h5::H5File::releaseLibraryHold(filePath);
    } catch (const std::exception& e) {
        engineLogger().warning("Failed to release " + filePath, std::string(e.what()));
    }
}

void CacheManager::failedRead(const std::string& filePath, bool wasOpen, std::int64_t plotId) {
    const std::exception_ptr failure = std::current_exception();
    if (!wasOpen || files_.count(filePath) == 0) std::rethrow_exception(failure);
    const std::optional<CacheItem::FileStamp> now = CacheItem::stampOf(filePath);
    const std::optional<CacheItem::FileStamp> then = recordOf(filePath).openedStamp;
    if (now == then) std::rethrow_exception(failure);
    // A file that a writer goes on extending changes all the time; its failures are its own
    // unless it was replaced or cut.
    const bool replacedOrCut = !now || !then || now->device != then->device || now->inode != then->inode ||
                               now->size < then->size;
    bool live = false;
    if (auto fileItems = items_.find(filePath); fileItems != items_.end()) {
        for (const auto& [name, item] : fileItems->second) live = live || item->cursor() || !item->completed();
    }
    if (live && !replacedOrCut) std::rethrow_exception(failure);
    engineLogger().info("Closing " + filePath + ": it changed on disk since it was opened");
    // The plot is asked again by the idle passes as soon as a file other than the one it
    // read is readable there: often that is already the case. Reopening cannot help a file
    // that is being written: that is what it says then.
    recordOf(filePath).plots[plotId].told = Told{then, false};
    dropChangedFile(filePath);
    if (!replacedOrCut && now && CacheItem::modifiedJustNow(*now, settleTime_)) throw EngineError(kFileBeingWritten);
    throw EngineError(kFileChangedOnDisk);
}

CacheManager::PlotOfFile* CacheManager::plotOfFile(const std::string& filePath, std::int64_t plotId) {
    auto record = records_.find(filePath);
    if (record == records_.end()) return nullptr;
    auto plot = record->second.plots.find(plotId);
    return plot == record->second.plots.end() ? nullptr : &plot->second;
}

void CacheManager::pruneRecord(const std::string& filePath) {
    auto record = records_.find(filePath);
    if (record == records_.end()) return;
    auto& plots = record->second.plots;
    for (auto plot = plots.begin(); plot != plots.end();) plot = plot->second.empty() ? plots.erase(plot) : std::next(plot);
    if (plots.empty() && files_.count(filePath) == 0) records_.erase(record);
}

bool CacheManager::hasWriterMarks(const std::string& filePath) const {
    auto fileItems = items_.find(filePath);
    if (fileItems == items_.end()) return false;
    return std::any_of(fileItems->second.begin(), fileItems->second.end(),
                       [](const auto& entry) { return entry.second->cursor() || !entry.second->completed(); });
}

bool CacheManager::writtenAgainInPlace(const std::string& filePath) const {
    auto record = records_.find(filePath);
    if (files_.count(filePath) == 0 || record == records_.end() || !record->second.openedStamp) return false;
    if (hasWriterMarks(filePath)) return false;  // the writer's marks say when it moved on
    const std::optional<CacheItem::FileStamp> now = CacheItem::stampOf(filePath);
    const CacheItem::FileStamp& then = *record->second.openedStamp;
    // Another file in its place, or one cut short, is not read on: the next read says so.
    return now && now->device == then.device && now->inode == then.inode && now->size >= then.size &&
           now->modifiedNs != then.modifiedNs;
}

void CacheManager::reopenIfWrittenAgain(const std::string& filePath) {
    if (files_.count(filePath) == 0 || !writtenAgainInPlace(filePath)) return;
    engineLogger().info("Opening " + filePath + " again: it was written again since it was opened");
    dropChangedFile(filePath);
}

CacheItem& CacheManager::itemFor(std::int64_t plotId, const std::string& filePath, const std::string& datasetName) {
    // Before anything looks at the file: a reopen below may already meet a write under way.
    if (readingPlot_ && readStamps_.count(filePath) == 0) readStamps_.emplace(filePath, CacheItem::stampOf(filePath));
    reopenIfWrittenAgain(filePath);
    auto fileEntry = files_.find(filePath);
    if (fileEntry == files_.end()) {
        const std::optional<CacheItem::FileStamp> stamp = CacheItem::stampOf(filePath);
        fileEntry = files_.emplace(filePath, openFile(filePath)).first;
        recordOf(filePath).openedStamp = stamp;
    }

    auto& datasets = items_[filePath];
    auto itemEntry = datasets.find(datasetName);
    if (itemEntry == datasets.end()) {
        std::unique_ptr<CacheItem> created;
        try {
            created = std::make_unique<CacheItem>(fileEntry->second, datasetName);
        } catch (...) {
            // Nothing else reads from this file: it does not stay open without users.
            const FileUsers* f = fileUsers(filePath);
            if (f == nullptr || f->datasets.empty()) {
                try {
                    closeFile(filePath);
                } catch (const std::exception& e) {
                    engineLogger().warning("Failed to close " + filePath, std::string(e.what()));
                }
            }
            throw;
        }
        itemEntry = datasets.emplace(datasetName, std::move(created)).first;
    }

    FileUsers* f = fileUsers(filePath);
    if (f == nullptr) f = &users_.emplace_back(FileUsers{filePath, {}});
    auto d = std::find_if(f->datasets.begin(), f->datasets.end(),
                          [&](const DatasetUsers& u) { return u.datasetName == datasetName; });
    if (d == f->datasets.end())
        d = f->datasets.insert(f->datasets.end(), DatasetUsers{datasetName, {}});
    if (std::find(d->plotIds.begin(), d->plotIds.end(), plotId) == d->plotIds.end())
        d->plotIds.push_back(plotId);
    return *itemEntry->second;
}

quvo::ndarray CacheManager::getData(std::int64_t plotId, const std::string& filePath,
                                    const std::string& datasetName,
                                    const std::vector<AxisSlice>& slices,
                                    const std::vector<std::int64_t>& averagedPositions,
                                    DataType dType) {
    const bool wasOpen = files_.count(filePath) != 0;
    try {
        return itemFor(plotId, filePath, datasetName).getData(plotId, slices, averagedPositions, dType);
    } catch (const NoRecordsYet&) {
        throw;
    } catch (const std::exception&) {
        failedRead(filePath, wasOpen, plotId);
    }
}

std::vector<std::int64_t> CacheManager::followExtent(std::int64_t plotId, const std::string& filePath,
                                                     const std::string& datasetName) {
    const bool wasOpen = files_.count(filePath) != 0;
    try {
        return itemFor(plotId, filePath, datasetName).followExtent();
    } catch (const std::exception&) {
        failedRead(filePath, wasOpen, plotId);
    }
}

bool CacheManager::isPlaceholderScale(std::int64_t plotId, const std::string& filePath,
                                      const std::string& datasetName) {
    return itemFor(plotId, filePath, datasetName).isPlaceholderScale();
}

AxisValues CacheManager::getAxisValues(std::int64_t plotId, const std::string& filePath,
                                       const std::string& datasetName, double factor,
                                       const std::function<AxisValues(const quvo::ndarray&)>& make) {
    getData(plotId, filePath, datasetName);
    return items_.at(filePath).at(datasetName)->axisValues(factor, make);
}

std::optional<std::pair<double, double>> CacheManager::knownRange(const quvo::ndarray& array) {
    for (auto& [path, datasets] : items_) {
        for (auto& [name, item] : datasets) {
            if (auto range = item->knownRange(array)) return range;
        }
    }
    return std::nullopt;
}

std::vector<std::int64_t> CacheManager::getUpdatedDatasetPlotIds() {
    std::vector<std::int64_t> ids;
    for (auto record = records_.begin(); record != records_.end();) {
        const std::string path = record->first;
        std::optional<std::optional<CacheItem::FileStamp>> now;  // looked at once per file
        for (auto& [plotId, plot] : record->second.plots) {
            if (!plot.told) continue;
            if (!now) now = CacheItem::stampOf(path);
            // Nothing at the path yet (a download under way removed it), the same file, or a
            // file still being written: wait.
            const Told& told = *plot.told;
            const bool moved = *now && **now != told.stamp;
            const bool settled = *now && told.untilSettled && !CacheItem::modifiedJustNow(**now, settleTime_);
            // Held a whole settle time while the file is still written: asked again all the same.
            const bool heldLong = told.untilSettled && !settled && moved &&
                                  std::chrono::steady_clock::now() - told.heldAt >= settleTime_;
            const bool due = *now && (told.untilSettled ? settled || heldLong : moved);
            if (!due) continue;
            if (heldLong) plot.followed = true;
            // Once per file seen: a request that finds it changed again records it anew.
            if (std::find(ids.begin(), ids.end(), plotId) == ids.end()) ids.push_back(plotId);
            plot.told.reset();
        }
        ++record;
        pruneRecord(path);
    }
    for (const FileUsers& f : users_) {
        auto file = items_.find(f.filePath);
        if (file == items_.end()) continue;
        const bool marked = hasWriterMarks(f.filePath);
        for (const DatasetUsers& d : f.datasets) {
            auto dataset = file->second.find(d.datasetName);
            if (dataset == file->second.end() || !dataset->second->isUpdated(marked)) continue;
            for (std::int64_t id : d.plotIds) {
                if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
            }
        }
    }
    return ids;
}

void CacheManager::startPlotRead(std::int64_t plotId) {
    readingPlot_ = plotId;
    readStamps_.clear();
}

std::vector<std::string> CacheManager::filesReadInsideAWrite(bool failed) {
    std::vector<std::string> paths;
    for (const auto& [path, before] : readStamps_) {
        if (hasWriterMarks(path)) continue;  // its writer marks what is done
        const std::optional<CacheItem::FileStamp> after = CacheItem::stampOf(path);
        bool inWrite = after != before;
        const PlotOfFile* plot = plotOfFile(path, *readingPlot_);
        if (!inWrite && after && plot != nullptr && plot->shown) {
            // The plot showed another version of the file, and this one was written just now,
            // or shows its new size or place before its new time: its writer may not be done.
            // A file held so once at the same stamp, with its time in the past, is done.
            if (plot->shownStamp != after) {
                const bool timeBehind = plot->shownStamp && plot->shownStamp->modifiedNs == after->modifiedNs &&
                                        plot->heldStamp != after;
                const bool followedOn = plot->followed;
                // A failed read of a file written just now is the writer's half work, followed or not.
                inWrite = ((failed || !followedOn) && CacheItem::modifiedJustNow(*after, settleTime_)) || timeBehind;
            }
        }
        if (inWrite && !openForSwmrWriting(path)) paths.push_back(path);
    }
    return paths;
}

void CacheManager::holdUntilSettled(const std::string& filePath, const std::optional<CacheItem::FileStamp>& seen) {
    engineLogger().info("Closing " + filePath + ": it was written while it was read");
    // Every plot of the file: their reads go with the handle, and the idle passes no longer
    // look at datasets that are not open.
    FileRecord& record = recordOf(filePath);
    if (const FileUsers* f = fileUsers(filePath)) {
        for (const DatasetUsers& d : f->datasets) {
            for (std::int64_t id : d.plotIds) record.plots[id].told = Told{seen, true};
        }
    }
    PlotOfFile& plot = record.plots[*readingPlot_];
    plot.told = Told{seen, true};
    plot.heldStamp = seen;
    dropChangedFile(filePath);
}

void CacheManager::forgetFollowedReads(bool held) {
    for (const auto& [path, before] : readStamps_) {
        PlotOfFile* plot = plotOfFile(path, *readingPlot_);
        if (plot == nullptr || !plot->followed) continue;
        // A clean read goes on following the file while it is written; a held one, or a file
        // left alone, is judged anew next time.
        const std::optional<CacheItem::FileStamp> now = CacheItem::stampOf(path);
        if (!held && now && CacheItem::modifiedJustNow(*now, settleTime_)) continue;
        plot->followed = false;
        pruneRecord(path);
    }
}

void CacheManager::failedPlotRead(std::exception_ptr failure) {
    const std::vector<std::string> paths = filesReadInsideAWrite(true);
    forgetFollowedReads(!paths.empty());
    for (const std::string& path : paths) holdUntilSettled(path, CacheItem::stampOf(path));
    readingPlot_.reset();
    readStamps_.clear();
    // Whatever failed (a damaged file, a dataset not there yet), the file was not done; a file
    // replaced or cut says so.
    if (!paths.empty()) {
        try {
            std::rethrow_exception(failure);
        } catch (const EngineError& e) {
            if (std::string_view(e.what()).find(kFileChangedOnDisk) != std::string_view::npos) throw;
        } catch (...) {
        }
        throw EngineError(kFileBeingWritten);
    }
    std::rethrow_exception(failure);
}

void CacheManager::finishPlotRead() {
    const std::vector<std::string> paths = filesReadInsideAWrite(false);
    forgetFollowedReads(!paths.empty());
    for (const std::string& path : paths) holdUntilSettled(path, CacheItem::stampOf(path));
    if (paths.empty()) {
        for (const auto& [path, before] : readStamps_) {
            PlotOfFile& plot = recordOf(path).plots[*readingPlot_];
            plot.shown = true;
            plot.shownStamp = CacheItem::stampOf(path);
            // Shown as it is now: a computation promised for later would only repeat it.
            plot.told.reset();
        }
    }
    readingPlot_.reset();
    readStamps_.clear();
    // Frames read while the writer was at it may be half its work: zeros, or old values.
    if (!paths.empty()) throw EngineError(kFileBeingWritten);
}

void CacheManager::removePlotId(std::int64_t plotId) {
    for (auto record = records_.begin(); record != records_.end();) {
        record->second.plots.erase(plotId);
        const std::string path = (record++)->first;
        pruneRecord(path);
    }
    for (auto f = users_.begin(); f != users_.end();) {
        bool found = false;
        for (auto d = f->datasets.begin(); d != f->datasets.end();) {
            auto id = std::find(d->plotIds.begin(), d->plotIds.end(), plotId);
            if (id == d->plotIds.end()) {
                ++d;
                continue;
            }
            found = true;
            d->plotIds.erase(id);
            auto fileItems = items_.find(f->filePath);
            CacheItem* cached = nullptr;
            if (fileItems != items_.end()) {
                auto entry = fileItems->second.find(d->datasetName);
                if (entry != fileItems->second.end()) cached = entry->second.get();
            }
            if (d->plotIds.empty()) {
                if (cached != nullptr) {
                    if (!cached->dataset()->isClosed()) cached->dataset()->close();
                    fileItems->second.erase(d->datasetName);
                }
                d = f->datasets.erase(d);
            } else {
                if (cached != nullptr) cached->forgetPlot(plotId);
                ++d;
            }
        }
        if (found && f->datasets.empty()) {
            const std::string path = f->filePath;
            f = users_.erase(f);
            closeFile(path);
        } else {
            ++f;
        }
    }
}

}  // namespace netcdf4_agent
