// The plot worker's data cache: every file and dataset opened once, every selection read
// once and shared by the plots that ask for it, and the bookkeeping of which plots read
// which dataset, so a dataset closes with its last plot and plots of files that another
// program is still writing are recomputed when the writer moves on.
//
// Worker thread only; nothing here locks.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <quvo/ndarray.h>

#include "netcdf4_agent/data_structures/plot_state.h"
#include "netcdf4_agent/engine/packed_values.h"
#include "netcdf4_agent/engine/plot_data.h"
#include "netcdf4_agent/utility/errors.h"

namespace h5 {
class H5File;
class H5Dataset;
}  // namespace h5

namespace netcdf4_agent {

// Reads of whole datasets above this many elements are refused, whatever the selection.
inline constexpr std::int64_t kMaxDatasetElements = 50'000'000;
inline constexpr const char* kDatasetTooLarge =
    "The dataset exceeds the maximum size of 50 million elements";
inline constexpr const char* kNoRecordsYet =
    "No records yet: the file holds no data for this variable so far";
// The failure of a read from a dataset that has no records yet.
class NoRecordsYet : public TextError {
  public:
    NoRecordsYet() : TextError(kNoRecordsYet) {}
};
// The failure of a read from a dataset of no elements that will not grow: its extent is fixed,
// or its writer marked it "completed".
inline constexpr const char* kDatasetEmpty = "This variable is empty: the file holds no data for it";
// A finished file whose size or modification time changed since it was opened: its data
// would read as zeros or as another file's.
inline constexpr const char* kFileChangedOnDisk = "The file changed on disk; reopen it";
// kFileBeingWritten (plot_data.h): a read that met another program writing the file.
inline constexpr const char* kCannotAverageText =
    "Cannot average a text axis: its values are labels, not numbers. Slice it instead.";

// One read selection: the slices of every dimension, the averaged positions and the data
// type asked for. The selection itself is the cache key, so distinct selections never share.
struct SelectionKey {
    std::vector<AxisSlice> slices;
    std::vector<std::int64_t> averaged;
    DataType dType = DataType::double_;
    friend bool operator==(const SelectionKey&, const SelectionKey&) = default;
    friend bool operator<(const SelectionKey& a, const SelectionKey& b);
};

// A value that marks missing points, kept as the attribute held it: a 64-bit integer fill
// such as 18446744073709551614 is no double, and compared as one it would match other values.
using MissingMark = std::variant<double, std::int64_t, std::uint64_t>;

// One cached dataset with the arrays read from it.
class CacheItem {
  public:
    // Opens the dataset by its path from the root group and reads the writer's marks:
    // "completed" (absent or "TRUE": finished), "__cursor" and "__shape", and the values that
    // mark missing points ("_FillValue", "missing_value").
    CacheItem(const std::shared_ptr<h5::H5File>& file, const std::string& datasetName);
    CacheItem(const CacheItem&) = delete;
    CacheItem& operator=(const CacheItem&) = delete;

    // The array of the selection: one axis per dimension that is neither averaged nor sliced
    // to a single index, in the dataset's order. Read on a miss, shared afterwards; never
    // change a returned array in place.
    quvo::ndarray getData(std::int64_t plotId, const std::vector<AxisSlice>& slices,
                          const std::vector<std::int64_t>& averagedPositions, DataType dType);

    // The whole read (no slices, nothing averaged, float64) as axis values times factor: made
    // by make from that read's array the first time, then the same shared values for as long
    // as the read stays cached. The whole read must have been asked for with getData first.
    AxisValues axisValues(double factor, const std::function<AxisValues(const quvo::ndarray&)>& make);

    // The NaN-ignoring smallest and largest element of a float64 array that this item holds
    // (the very array getData handed out), found once per read; none for any other array.
    std::optional<std::pair<double, double>> knownRange(const quvo::ndarray& array);

    // Whether the writer moved its cursor since the last look; if so every cached array and
    // every plot's key are forgotten. A dataset without the writer's marks moved on when its
    // extent changed (then its arrays are forgotten), when the library can no longer refresh
    // it, or, in a file without any writer's marks, when the file changed on disk.
    bool isUpdated(bool fileHasWriterMarks = false);

    // Forgets the plot's last selection, dropping its array unless another plot reads it.
    void forgetPlot(std::int64_t plotId);

    // For a dataset without the writer's marks, which a plain program may go on extending:
    // looks at its extent again, and when it changed forgets every array read from it. Answers
    // the extent.
    const std::vector<std::int64_t>& followExtent();

    const std::shared_ptr<h5::H5Dataset>& dataset() const { return dataset_; }
    bool completed() const { return completed_; }
    const std::optional<std::vector<std::int64_t>>& cursor() const { return cursor_; }
    const std::optional<std::vector<std::int64_t>>& liveShape() const { return liveShape_; }
    // A netCDF dimension without a coordinate variable: its coordinates are its indices.
    bool isPlaceholderScale() const { return placeholderScale_; }
    std::size_t arrayCount() const { return arrays_.size(); }
    const std::map<std::int64_t, SelectionKey>& plotKeys() const { return plotKeys_; }

    struct FileStamp {
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t modifiedNs = 0;
        friend bool operator==(const FileStamp&, const FileStamp&) = default;
    };
    static std::optional<FileStamp> stampOf(const std::string& path);

  private:
    quvo::ndarray read(const SelectionKey& key) const;
    bool keyInUse(const SelectionKey& key, std::int64_t exceptPlot) const;

    struct Cached {
        quvo::ndarray array;
        // What axisValues made of the array, by factor, and its range; dropped with the array.
        std::vector<std::pair<double, AxisValues>> axisValues;
        std::optional<std::pair<double, double>> range;
    };

    std::shared_ptr<h5::H5Dataset> dataset_;
    std::map<SelectionKey, Cached> arrays_;
    std::map<std::int64_t, SelectionKey> plotKeys_;
    bool completed_ = true;
    std::optional<std::vector<std::int64_t>> cursor_;
    std::optional<std::vector<std::int64_t>> liveShape_;
    bool placeholderScale_ = false;
    // The values "_FillValue" and "missing_value" name: they mark missing points, read as NaN.
    std::vector<MissingMark> fillValues_;
    // "scale_factor", "add_offset" and the valid range, applied after the fill values.
    Packing packing_;
    // 32 or 64 when the signed numbers are read unsigned ("_Unsigned"); fill values and the
    // valid range are then taken the same way.
    int unsignedBits_ = 0;
    // The file's identity, size and modification time, checked before each read of a finished
    // file: another file in its place, a shorter one, or one rewritten at the same size has
    // changed. A file that grew was appended to (as a writer does) and is read on.
    void checkUnchanged() const;
    // A file written again in place (a new modification time) is read again: the arrays read
    // before are forgotten.
    void forgetReadsOfARewrittenFile();
    // A dataset without the writer's marks, which a plain program may go on extending: when its
    // file changed on disk since the last look, its extent is looked at again (followExtent);
    // answers whether it moved. One stat a look while the file stays as it is.
    bool extentMovedOn(bool stampCounts);
    std::string filePath_;
    mutable std::optional<FileStamp> stamp_;
    std::optional<FileStamp> lastLook_;  // the file as the idle passes last saw it
    bool lookAgain_ = false;             // that look came within the clock step of a write
    bool marked_ = false;                // carries the writer's "completed"
    // Whether the dataset's extent can grow (a maximum above it): only then is it refreshed.
    bool growable_ = false;
    std::optional<FileStamp> extentStamp_;  // the file at the last refresh of the extent
    bool extentLookAgain_ = false;
    // The library failed to refresh the dataset: the file was written anew under it.
    bool invalidated_ = false;
    // Refreshes the extent, recording the file's stamp; false (and invalidated) on a failure.
    bool refreshExtent(const FileStamp& now);

  public:
    // Whether the file's time lies within the window around now (the clock step by default).
    static bool modifiedJustNow(const FileStamp& stamp, std::chrono::nanoseconds window = kClockStep);
    static constexpr std::chrono::nanoseconds kClockStep = std::chrono::seconds(2);
};

class CacheManager {
  public:
    // How long a file that is not written by an SWMR writer must be left alone before a read of
    // it counts: a program writing an HDF5 file in place leaves it damaged, or with frames of
    // zeros, until it closes it.
    static constexpr std::chrono::nanoseconds kSettleTime = CacheItem::kClockStep;

    explicit CacheManager(std::chrono::nanoseconds settleTime = kSettleTime) : settleTime_(settleTime) {}
    CacheManager(const CacheManager&) = delete;
    CacheManager& operator=(const CacheManager&) = delete;
    ~CacheManager();  // closes every file still open

    // The array of a selection of a dataset (a path from the file's root group), registering
    // the plot as a user of the dataset. Opening failures propagate; a file whose dataset
    // failed to open is closed again unless another plot uses it.
    quvo::ndarray getData(std::int64_t plotId, const std::string& filePath,
                          const std::string& datasetName, const std::vector<AxisSlice>& slices = {},
                          const std::vector<std::int64_t>& averagedPositions = {},
                          DataType dType = DataType::double_);

    // A coordinate dataset read whole (getData without a selection, so the plot is registered
    // as its user) as axis values times factor: made by make from the array on the first call,
    // then shared by every later call until the read is dropped (the writer moved on, or its
    // last plot went). Failures of the read and of make propagate; nothing is kept for them.
    AxisValues getAxisValues(std::int64_t plotId, const std::string& filePath,
                             const std::string& datasetName, double factor,
                             const std::function<AxisValues(const quvo::ndarray&)>& make);

    // The NaN-ignoring (min, max) of a float64 array that the cache handed out and still holds,
    // found once per read: each result of a long line would look at every value again. None
    // for an array the cache does not hold (a computed one, or one it has dropped since).
    std::optional<std::pair<double, double>> knownRange(const quvo::ndarray& array);

    // The dataset's extent as the file holds it now (see CacheItem::followExtent), registering
    // the plot as its user.
    std::vector<std::int64_t> followExtent(std::int64_t plotId, const std::string& filePath,
                                           const std::string& datasetName);

    // Closes the file's handle and reads when it was written again at its path since it was
    // opened (see writtenAgainInPlace); the next read opens it afresh.
    void reopenIfWrittenAgain(const std::string& filePath);

    // Whether the dataset is netCDF's stand-in scale of a dimension without a coordinate
    // variable (opened, not read; the plot is registered as its user).
    bool isPlaceholderScale(std::int64_t plotId, const std::string& filePath, const std::string& datasetName);

    // The plots of every dataset whose writer moved on, each once, in the order the files and
    // datasets were first read. Refreshes every unfinished dataset. A plot told that its file
    // changed on disk counts once another file is readable at the path.
    std::vector<std::int64_t> getUpdatedDatasetPlotIds();

    // Forgets the plot; closes the datasets and files no plot uses any more.
    void removePlotId(std::int64_t plotId);

    // One plot's computation as one read of its files: every read of it (data, coordinates,
    // extents, scales) goes through itemFor, which notes each file's stamp at its first use.
    // A file written while the computation read it, or one that the plot was shown in an
    // earlier version and that was written just now, may be half written: the result, or the
    // failure, is then "the file is being written" (the plot keeps its last complete read), its
    // handle is dropped, and its plots are computed again once it has been left alone for the
    // settle time, or held that long while the writer goes on. SWMR writers and
    // writers that mark their progress keep the file readable all the time; their files count
    // as they are read.
    template <class Read>
    auto readForPlot(std::int64_t plotId, Read&& read) -> decltype(read()) {
        startPlotRead(plotId);
        std::optional<decltype(read())> result;
        try {
            result.emplace(read());
        } catch (...) {
            failedPlotRead(std::current_exception());
        }
        finishPlotRead();
        return std::move(*result);
    }

    // For inspection.
    bool hasFile(const std::string& filePath) const { return files_.count(filePath) != 0; }
    std::shared_ptr<h5::H5File> file(const std::string& filePath) const;
    const CacheItem* item(const std::string& filePath, const std::string& datasetName) const;
    std::vector<std::int64_t> users(const std::string& filePath,
                                    const std::string& datasetName) const;

  private:
    struct DatasetUsers {
        std::string datasetName;
        std::vector<std::int64_t> plotIds;  // in the order they first read
    };
    struct FileUsers {
        std::string filePath;
        std::vector<DatasetUsers> datasets;  // in the order first read
    };

    FileUsers* fileUsers(const std::string& filePath);
    const FileUsers* fileUsers(const std::string& filePath) const;
    void closeFile(const std::string& filePath);
    // Closes a file that changed on disk, whatever fails, and makes sure that the library holds
    // nothing of it any more, so that the next open reads the file as it is now.
    void dropChangedFile(const std::string& filePath);
    // After a failed read of a file that was open already: when the file on disk is no longer
    // the one that was opened (written anew at its path, replaced, cut), the handle and every
    // read of it are dropped, so that the next request opens it afresh, and the failure says
    // so. The library keeps what it read of an open file, and a second open of the same file
    // shares it: nothing else reads the new content.
    // The plot is recorded as told so (see changedFilePlots_).
    [[noreturn]] void failedRead(const std::string& filePath, bool wasOpen, std::int64_t plotId);
    // Whether a file without a writer's marks was written again at its path since it was
    // opened (the same file, not shorter, a new modification time): a program filling it in
    // place, or one that wrote it anew (h5py's mode "w" keeps the inode). The library's view
    // of the old layout would read the new bytes as the old datasets, so it is opened afresh.
    bool writtenAgainInPlace(const std::string& filePath) const;
    // Whether a dataset of the file read so far carries a writer's progress marks (a cursor,
    // or "completed" other than "TRUE").
    bool hasWriterMarks(const std::string& filePath) const;
    // The dataset's item, opened on first use, with the plot registered as its user.
    CacheItem& itemFor(std::int64_t plotId, const std::string& filePath, const std::string& datasetName);

    void startPlotRead(std::int64_t plotId);
    // Throws the failure, or that the file changed on disk when it was read inside a write.
    [[noreturn]] void failedPlotRead(std::exception_ptr failure);
    // Throws that the file changed on disk when it was read inside a write; otherwise notes
    // the files as the plot was shown them.
    void finishPlotRead();
    // The files of the plot read under way that a writer may have been writing during it
    // (`failed`: the read did not succeed).
    std::vector<std::string> filesReadInsideAWrite(bool failed);
    // Drops the file and records every plot of it to be computed again once it settled.
    void holdUntilSettled(const std::string& filePath, const std::optional<CacheItem::FileStamp>& seen);
    // After a read of a plot followed while its file is written: it stops being followed once
    // the read was held (`held`) or the file was left alone.
    void forgetFollowedReads(bool held);

    std::chrono::nanoseconds settleTime_;
    // The plot read under way, and each file it used with its stamp before its first use.
    std::optional<std::int64_t> readingPlot_;
    std::map<std::string, std::optional<CacheItem::FileStamp>> readStamps_;

    std::map<std::string, std::shared_ptr<h5::H5File>> files_;

    // A plot told that its file changed on disk, with the file it had read: once another file
    // is readable at the path (the new write, a fresh copy), it is computed again, so the plot
    // shows the file as it is now without the user closing it. A plot told so because the file
    // was being written waits until the file settled.
    struct Told {
        std::optional<CacheItem::FileStamp> stamp;
        bool untilSettled = false;
        std::chrono::steady_clock::time_point heldAt = std::chrono::steady_clock::now();
    };
    // What one plot was shown of a file and how its reads of it are judged.
    struct PlotOfFile {
        // The stamp its last result was read from (shown), if it was shown one.
        bool shown = false;
        std::optional<CacheItem::FileStamp> shownStamp;
        // The stamp at which it was last held until the file settled.
        std::optional<CacheItem::FileStamp> heldStamp;
        // Asked again while the file is still written, after a whole settle time held: a writer
        // that adds to the file without pause is followed, each read held only when the file
        // moved during it, showed its size before its time or could not be read.
        bool followed = false;
        std::optional<Told> told;
        bool empty() const { return !shown && !heldStamp && !followed && !told; }
    };
    // Everything the change checks know of one file, in one place.
    struct FileRecord {
        std::optional<CacheItem::FileStamp> openedStamp;  // as its open handle was opened
        std::map<std::int64_t, PlotOfFile> plots;
    };
    std::map<std::string, FileRecord> records_;
    FileRecord& recordOf(const std::string& filePath) { return records_[filePath]; }
    // The plot's marks of the file, if any.
    PlotOfFile* plotOfFile(const std::string& filePath, std::int64_t plotId);
    // Drops a plot's marks that hold nothing, and records of files neither open nor marked.
    void pruneRecord(const std::string& filePath);

    std::map<std::string, std::map<std::string, std::unique_ptr<CacheItem>>> items_;
    std::vector<FileUsers> users_;
};

}  // namespace netcdf4_agent
