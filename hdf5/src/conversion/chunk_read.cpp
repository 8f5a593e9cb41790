/*
 * Reads a selection of a deflate-compressed chunked dataset by fetching the stored chunks raw,
 * inflating and unshuffling them on several threads and copying the selected parts into the
 * caller's array. planFor decides first whether a dataset and selection qualify and records the
 * geometry that the other helpers work from. chunkOrigins then lists the chunks touched, and
 * worker threads take them from a shared counter, while chunks never written go through the
 * library at the end. Calls into the library are serialised by a mutex while the workers run. The
 * second entry point uses the same plan merely to inflate the chunks and report a damaged one,
 * before the library does the read.
 */
#include "conversion/chunk_read.h"

#include "bindings/h5_bindings.h"
#include "conversion/h5_read.h"
#include "h5_create_plist.h"
#include "h5_errors.h"
#include "utility/h5_log.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace h5 {

namespace {

constexpr int kDeflateCode = 1;
constexpr int kShuffleCode = 2;

// What planFor found out about a dataset and selection. start and count are in elements per axis
// and describe a selection without steps; the vectors all have the rank of the dataset, which the
// loops below rely on. The two indices are positions in the filter pipeline and also the bit
// numbers in a chunk's filter mask.
struct Plan {
    std::size_t elementSize = 0;
    std::vector<std::int64_t> dims, chunk, start, count;
    bool shuffled = false;
    unsigned deflateIndex = 0, shuffleIndex = 0;
};

// A chunk of the selection: its first element in the dataset and its stored size.
struct StoredChunk {
    std::vector<std::uint64_t> origin;
    std::uint64_t bytes = 0;
};

// checkOnly: the plan of the chunks a selection touches, for a check of the stored chunks (any
// memory type, size and step; fileType is then the type whose size the chunks hold).
std::optional<Plan> planFor(Id datasetId, Id fileType, Id memoryType, const SpaceInfo& space,
                            const std::vector<Index>& indices, const ChunkReadOptions& options,
                            bool checkOnly = false) {
    auto& b = HDF5Bindings::instance();
    // Without raw chunk access there is nothing to do here, and a scalar has no axes; the loops
    // below need at least one.
    if (!b.H5D.hasRawChunkReads() || space.rank < 1) return std::nullopt;
    if (!checkOnly && !b.H5T.equalType(fileType, memoryType)) return std::nullopt;  // converted on the way
    SelectionBounds bounds = selectionBounds(space, indices);
    // A real read takes contiguous selections only, since scatter copies whole runs. For a check,
    // a strided axis is widened to the span it covers: a count of 4 with step 3 becomes (4 - 1) *
    // 3 + 1 = 10 elements.
    if (!checkOnly) {
        for (auto s : bounds.step)
            if (s != 1) return std::nullopt;
    } else {
        // The chunks between the first and the last element selected: a strided selection may
        // skip some of them, never one outside.
        for (std::size_t a = 0; a < bounds.count.size(); ++a)
            if (bounds.count[a] > 0) bounds.count[a] = (bounds.count[a] - 1) * bounds.step[a] + 1;
    }
    Plan plan;
    // For a check the memory type plays no part, as the stored chunks hold elements of the file
    // type. For a read the two types are equal at this point.
    plan.elementSize = static_cast<std::size_t>(b.H5T.getSize(checkOnly ? fileType : memoryType));
    const std::int64_t n = getNElem(bounds.count);
    // An empty selection must stop here, because chunkOrigins computes the last element as start +
    // count - 1 and returns at least one chunk.
    if (n == 0) return std::nullopt;
    // Below this size the threads are not worth starting. With the default of 1 << 20 bytes,
    // 131072 doubles (1048576 bytes) qualify and 131071 do not. A check ignores the limit.
    if (!checkOnly && n * static_cast<std::int64_t>(plan.elementSize) < options.minBytes) return std::nullopt;

    CreatePlist plist(datasetId);
    if (b.H5P.getLayout(plist.id()) != H5D_layout_t::CHUNKED) return std::nullopt;
    if (b.H5D.getStorageSize(datasetId) == 0) return std::nullopt;  // nothing stored: all fill
    // Partial edge chunks stored unfiltered are the library's business.
    const auto chunkOptions = b.H5P.getChunkOpts(plist.id());
    if (!chunkOptions || *chunkOptions != 0) return std::nullopt;
    // Two pipelines are accepted: deflate alone, or shuffle followed by deflate. The order
    // matters, as the worker undoes deflate first and shuffle second.
    const auto filters = b.H5P.getNFilters(plist.id());
    if (filters == 1 && b.H5P.getFilterCode(plist.id(), 0) == kDeflateCode) {
        plan.deflateIndex = 0;
    } else if (filters == 2 && b.H5P.getFilterCode(plist.id(), 0) == kShuffleCode &&
               b.H5P.getFilterCode(plist.id(), 1) == kDeflateCode) {
        plan.shuffled = true, plan.shuffleIndex = 0, plan.deflateIndex = 1;
        // The shuffle filter's first parameter is the element size it worked with. If it differs
        // from the plan's, unshuffle would regroup the bytes wrongly, so such a dataset is left to
        // the library.
        const auto shuffle = b.H5P.getFilterAt(plist.id(), 0, 0.0);
        if (!shuffle || (!shuffle->parameters.empty() && shuffle->parameters[0] != plan.elementSize))
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    plan.chunk = b.H5P.getChunkSize(plist.id());
    if (plan.chunk.size() != static_cast<std::size_t>(space.rank)) return std::nullopt;
    // chunkOrigins divides by these extents.
    for (auto c : plan.chunk)
        if (c < 1) return std::nullopt;
    plan.dims = space.dims;
    plan.start = std::move(bounds.start);
    plan.count = std::move(bounds.count);
    return plan;
}

// The chunks that hold part of the selection, in row-major order of the chunk grid.
std::vector<std::vector<std::uint64_t>> chunkOrigins(const Plan& plan) {
    // Works in chunk grid coordinates: the start and the last selected element are divided by the
    // chunk extent. With chunks of 10, start 15 and count 20, the grid runs from 15 / 10 = 1 to 34
    // / 10 = 3, which gives the origins 10, 20 and 30.
    const std::size_t rank = plan.chunk.size();
    std::vector<std::int64_t> first(rank), last(rank), at(rank);
    for (std::size_t a = 0; a < rank; ++a) {
        first[a] = plan.start[a] / plan.chunk[a];
        last[a] = (plan.start[a] + plan.count[a] - 1) / plan.chunk[a];
    }
    at = first;
    std::vector<std::vector<std::uint64_t>> origins;
    while (true) {
        std::vector<std::uint64_t> origin(rank);
        for (std::size_t a = 0; a < rank; ++a) origin[a] = static_cast<std::uint64_t>(at[a] * plan.chunk[a]);
        origins.push_back(std::move(origin));
        // Counts up like an odometer: axes at their last value fall back to the first, and the
        // axis before them advances. From first {0, 1} to last {1, 2} this visits (0,1), (0,2),
        // (1,1), (1,2).
        std::size_t a = rank;
        while (a > 0 && at[a - 1] == last[a - 1]) at[a - 1] = first[a - 1], --a;
        // Every axis was at its last value, so the chunk just added was the final one.
        if (a == 0) break;
        ++at[a - 1];
    }
    return origins;
}

// The part of the chunk at origin that the selection holds, per axis [lo, hi).
void overlap(const Plan& plan, const std::vector<std::uint64_t>& origin, std::vector<std::int64_t>& lo,
             std::vector<std::int64_t>& hi) {
    const std::size_t rank = plan.chunk.size();
    lo.resize(rank), hi.resize(rank);
    for (std::size_t a = 0; a < rank; ++a) {
        const auto o = static_cast<std::int64_t>(origin[a]);
        // With chunks of 10, start 15 and count 20, the chunk at 10 gives [15, 20) and the chunk
        // at 30 gives [30, 35).
        lo[a] = std::max(o, plan.start[a]);
        hi[a] = std::min(o + plan.chunk[a], plan.start[a] + plan.count[a]);
    }
}

// Copies the selected part of one whole chunk (row-major, chunk extents) into the selection.
void scatter(const Plan& plan, const std::vector<std::uint64_t>& origin, const unsigned char* chunk,
             unsigned char* storage) {
    const std::size_t rank = plan.chunk.size();
    std::vector<std::int64_t> lo, hi;
    overlap(plan, origin, lo, hi);
    // Steps in elements per axis, for the whole chunk and for the packed selection. Chunk extents
    // {4, 5} give chunkStride {5, 1}, while targetStride depends on the counts selected.
    std::vector<std::int64_t> chunkStride(rank, 1), targetStride(rank, 1);
    for (std::size_t a = rank - 1; a > 0; --a) {
        chunkStride[a - 1] = chunkStride[a] * plan.chunk[a];
        targetStride[a - 1] = targetStride[a] * plan.count[a];
    }
    const std::size_t es = plan.elementSize;
    // The last axis is contiguous in both the chunk and the target, so its overlap is copied in
    // one piece and the loop below steps the other axes only.
    const std::size_t run = static_cast<std::size_t>(hi[rank - 1] - lo[rank - 1]) * es;
    std::vector<std::int64_t> at = lo;
    while (true) {
        // The same element is addressed twice: relative to the chunk's origin for the source, and
        // relative to the selection's start for the target.
        std::int64_t from = 0, to = 0;
        for (std::size_t a = 0; a < rank; ++a) {
            from += (at[a] - static_cast<std::int64_t>(origin[a])) * chunkStride[a];
            to += (at[a] - plan.start[a]) * targetStride[a];
        }
        // Different chunks cover different elements of the selection, so the workers can write to
        // the shared storage without a lock.
        std::memcpy(storage + static_cast<std::size_t>(to) * es, chunk + static_cast<std::size_t>(from) * es, run);
        // Starts before the last axis, which the run already covers. For rank 1 a is 0 at once and
        // a single copy does it.
        std::size_t a = rank - 1;
        while (a > 0 && at[a - 1] + 1 == hi[a - 1]) at[a - 1] = lo[a - 1], --a;
        if (a == 0) break;
        ++at[a - 1];
    }
}

// whole means the output can be used, damaged ends the read with DamagedChunkError, and other
// means that the library should handle the chunk.
enum class Inflated { whole, damaged, other };

// damaged: the stream is no deflate stream, breaks off, or ends before the chunk is full.
Inflated inflateChunk(const unsigned char* in, std::size_t inBytes, unsigned char* out, std::size_t outBytes) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return Inflated::other;
    // The cast is there because zlib may declare next_in without const; inflate does not write to
    // the input.
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(inBytes);
    z.next_out = out;
    z.avail_out = static_cast<uInt>(outBytes);
    // The input and the room for a full chunk are both given at once, so a single call with
    // Z_FINISH is enough.
    const int status = inflate(&z, Z_FINISH);
    // The size is checked as well as the end marker: a stream that ends properly after fewer bytes
    // than a chunk would leave the rest of the buffer unset, and it counts as damaged below.
    const bool whole = status == Z_STREAM_END && z.total_out == outBytes;
    inflateEnd(&z);
    if (whole) return Inflated::whole;
    // More than the chunk holds: not this reader's kind of chunk; the library decides.
    if (status == Z_BUF_ERROR && z.avail_out == 0) return Inflated::other;
    return Inflated::damaged;
}

// The shuffle filter stores byte k of every element together; puts each element back together.
void unshuffle(const unsigned char* in, unsigned char* out, std::size_t bytes, std::size_t es) {
    // Example with es = 2 and three elements: the input a0 b0 c0 a1 b1 c1 becomes a0 a1 b0 b1 c0
    // c1. Byte plane k starts at k * n, and its byte i goes to i * es + k.
    const std::size_t n = bytes / es;
    for (std::size_t k = 0; k < es; ++k) {
        const unsigned char* plane = in + k * n;
        for (std::size_t i = 0; i < n; ++i) out[i * es + k] = plane[i];
    }
    std::memcpy(out + n * es, in + n * es, bytes - n * es);  // what does not fill an element
}

// Reads the selected part of a chunk never written through the library, which fills it.
void readThroughLibrary(Id datasetId, Id memoryType, const Plan& plan, const std::vector<std::uint64_t>& origin,
                        void* storage) {
    auto& s = HDF5Bindings::instance().H5S;
    std::vector<std::int64_t> lo, hi;
    overlap(plan, origin, lo, hi);
    const std::size_t rank = plan.chunk.size();
    std::vector<std::int64_t> inSelection(rank), extent(rank), ones(rank, 1);
    // The same block is expressed in two coordinate systems: lo in the dataset, inSelection in the
    // caller's array. With start 15 and a chunk of 10 at origin 20, the block lands at 5 in the
    // selection with extent 10.
    for (std::size_t a = 0; a < rank; ++a) inSelection[a] = lo[a] - plan.start[a], extent[a] = hi[a] - lo[a];
    // The memory space spans the whole selection rather than this block, so storage can be passed
    // unshifted and the hyperslab places the values.
    const Id memorySpace = s.createSimple(plan.count);
    const Id fileSpace = s.createSimple(plan.dims);
    try {
        s.selectHyperslab(memorySpace, inSelection, ones, extent);
        s.selectHyperslab(fileSpace, lo, ones, extent);
        HDF5Bindings::instance().H5D.read(datasetId, memoryType, memorySpace, fileSpace, storage);
    } catch (...) {
        s.close(memorySpace);
        s.close(fileSpace);
        throw;
    }
    s.close(memorySpace);
    s.close(fileSpace);
}

}  // namespace

// Works in three stages: sort the chunks into stored and never written, decode the stored ones on
// threads, then let the library fill in the rest. A false answer may leave storage partly written,
// so the caller has to read the whole selection again.
bool readDeflatedChunks(Id datasetId, Id fileType, Id memoryType, const SpaceInfo& space,
                        const std::vector<Index>& indices, void* storage, const ChunkReadOptions& options) {
    const auto plan = planFor(datasetId, fileType, memoryType, space, indices, options);
    if (!plan) return false;
    auto& b = HDF5Bindings::instance();
    std::vector<StoredChunk> stored;
    std::vector<std::vector<std::uint64_t>> missing;
    try {
        for (auto& origin : chunkOrigins(*plan)) {
            const std::uint64_t bytes = b.H5D.chunkStorageSize(datasetId, origin);
            // A stored size of 0 marks a chunk that was never written. It has no bytes to inflate,
            // and its values come from the fill value.
            if (bytes == 0) {
                missing.push_back(std::move(origin));
            } else {
                stored.push_back({std::move(origin), bytes});
            }
        }
    } catch (const Error& e) {
        // Nothing has been written to storage yet, so a failure to look up the chunks simply hands
        // the read to the library.
        log::warning("Reading dataset " + std::to_string(datasetId) + " through the library: " + e.what());
        return false;
    }
    std::size_t chunkBytes = plan->elementSize;
    for (auto c : plan->chunk) chunkBytes *= static_cast<std::size_t>(c);

    // The library is the serial build: its calls go one at a time, under this lock; inflating,
    // unshuffling and copying run side by side.
    std::mutex library;
    // Hands out the chunk indices: next++ is atomic, so no two workers get the same chunk, and a
    // slow chunk does not hold up the others.
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::atomic<bool> damaged{false};
    // Written under the lock by the first worker that fails, and read only after all threads are
    // joined.
    std::string failure;
    auto work = [&] {
        // Each worker has buffers of its own and reuses them from chunk to chunk, which saves most
        // of the allocations.
        std::vector<unsigned char> raw, plain, whole;
        try {
            // A failure in one worker stops the others before their next chunk; a chunk already
            // begun is finished.
            for (std::size_t k = next++; k < stored.size() && !failed; k = next++) {
                const StoredChunk& c = stored[k];
                std::uint32_t mask = 0;
                raw.resize(static_cast<std::size_t>(c.bytes));
                {
                    std::lock_guard<std::mutex> lock(library);
                    b.H5D.readRawChunk(datasetId, c.origin, &mask, raw.data());
                }
                // bytes and length follow the current form of the chunk: first raw, then inflated,
                // then unshuffled. A filter that was skipped leaves them pointing at the step
                // before.
                const unsigned char* bytes = raw.data();
                std::size_t length = raw.size();
                // A set bit in the mask means that the filter was skipped when this chunk was
                // written. With shuffle before deflate, deflateIndex is 1, so a mask of 2 says
                // that the bytes are not compressed.
                if (!(mask & (1u << plan->deflateIndex))) {
                    plain.resize(chunkBytes);
                    const Inflated inflated = inflateChunk(bytes, length, plain.data(), chunkBytes);
                    if (inflated == Inflated::damaged) throw DamagedChunkError();
                    if (inflated != Inflated::whole) throw Error("a chunk did not inflate");
                    bytes = plain.data(), length = chunkBytes;
                }
                // Catches a chunk stored without compression in an unexpected size; scatter would
                // otherwise read past its end.
                if (length != chunkBytes) throw Error("a chunk holds " + std::to_string(length) + " bytes");
                if (plan->shuffled && !(mask & (1u << plan->shuffleIndex))) {
                    whole.resize(chunkBytes);
                    unshuffle(bytes, whole.data(), chunkBytes, plan->elementSize);
                    bytes = whole.data();
                }
                scatter(*plan, c.origin, bytes, static_cast<unsigned char*>(storage));
            }
        } catch (const DamagedChunkError&) {
            // Kept apart from other failures because damage is reported to the caller, whereas
            // anything else falls back to the library.
            damaged = true;
            failed = true;
        } catch (const std::exception& e) {
            std::lock_guard<std::mutex> lock(library);
            // exchange returns the previous state, so later failures do not overwrite the first
            // message.
            if (!failed.exchange(true)) failure = e.what();
        }
    };
    // hardware_concurrency may return 0 when the number of cores is unknown, hence the lower bound
    // of 1.
    std::size_t threads = options.threads > 0 ? static_cast<std::size_t>(options.threads)
                                              : std::min<std::size_t>(8, std::max(1u, std::thread::hardware_concurrency()));
    // More threads than stored chunks would sit idle: 3 chunks on 8 cores use 3 threads. With no
    // stored chunk the count is still 1, and work returns at once.
    threads = std::max<std::size_t>(1, std::min(threads, stored.size()));
    std::vector<std::thread> helpers;
    // If the system refuses another thread, those already running carry on: the shared counter
    // lets any number of workers cover all the chunks.
    try {
        for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
    } catch (const std::system_error& e) {
        log::warning(std::string("Reading chunks on fewer threads: ") + e.what());
    }
    // The calling thread is a worker too, which is why the helpers are counted from 1.
    work();
    // The helpers use this function's locals by reference, so they have to finish before the
    // results are examined or the function is left.
    for (auto& t : helpers) t.join();
    // Checked before failed, which is set in this case too; otherwise the damage would pass for an
    // ordinary fallback.
    if (damaged) throw DamagedChunkError();
    if (failed) {
        log::warning("Reading the stored chunks of dataset " + std::to_string(datasetId) +
                     " through the library instead: " + failure);
        return false;
    }
    // The threads are gone by now, so these library calls need no lock.
    for (const auto& origin : missing) readThroughLibrary(datasetId, memoryType, *plan, origin, storage);
    log::fine("Read " + std::to_string(stored.size()) + " stored chunks of dataset " + std::to_string(datasetId) +
              " on " + std::to_string(threads) + " threads, " + std::to_string(missing.size()) + " through the library");
    return true;
}

void checkDeflatedChunks(Id datasetId, const SpaceInfo& space, const std::vector<Index>& indices) {
    auto& b = HDF5Bindings::instance();
    std::optional<Plan> plan;
    {
        // The type is opened here just for its size and is released whether or not planFor throws.
        TypeInfo type = getTypeInfo(b.H5D.getType(datasetId));
        try {
            plan = planFor(datasetId, type.typeId, type.typeId, space, indices, ChunkReadOptions{}, true);
        } catch (...) {
            type.dispose();
            throw;
        }
        type.dispose();
    }
    if (!plan) return;
    std::size_t chunkBytes = plan->elementSize;
    for (auto c : plan->chunk) chunkBytes *= static_cast<std::size_t>(c);
    // One chunk is inflated at a time into the same buffer. The output is discarded; it is the
    // verdict of inflateChunk that counts.
    std::vector<unsigned char> raw, plain(chunkBytes);
    for (const auto& origin : chunkOrigins(*plan)) {
        const std::uint64_t bytes = b.H5D.chunkStorageSize(datasetId, origin);
        if (bytes == 0) continue;  // never written: the fill value
        std::uint32_t mask = 0;
        raw.resize(static_cast<std::size_t>(bytes));
        b.H5D.readRawChunk(datasetId, origin, &mask, raw.data());
        // Deflate was skipped for this chunk, so there is no stream to check.
        if (mask & (1u << plan->deflateIndex)) continue;
        // The result other is let through, since the library's own read then decides about that
        // chunk.
        if (inflateChunk(raw.data(), raw.size(), plain.data(), chunkBytes) == Inflated::damaged)
            throw DamagedChunkError();
    }
}

}  // namespace h5
