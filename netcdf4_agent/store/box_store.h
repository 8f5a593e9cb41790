// A key-value store of named boxes. Each box is one file of appended frames in the store's
// folder; the last frame of a key holds its value. A box is decoded into memory when it is
// opened and every change is appended at once.
//
// Files of a box named "Name" in the folder:
//   name.box       the frames
//   name.lock      held under an exclusive lock (flock) while the box is open, so a second
//                  opener, in this or another process, is refused
//   name.box.tmp   only while the box is rewritten without its superseded frames
//
// Frame: 4-byte length of the whole frame (little-endian), the key (byte 0 and a 4-byte
// integer, or byte 1, one byte with the UTF-8 length and the bytes), the typed value (absent
// when the frame deletes the key), and the CRC-32 of everything before it.
//
// Opening stops at the first frame that is too short, runs past the end of the file or fails
// its checksum, prints "Recovering corrupted box." and cuts the file there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "netcdf4_agent/store/box_codec.h"
#include "netcdf4_agent/store/box_value.h"

namespace netcdf4_agent::store {

// A box that another opener holds.
class BoxLockedError : public BoxStoreError {
  public:
    using BoxStoreError::BoxStoreError;
};

inline constexpr const char* kRecoveringMessage = "Recovering corrupted box.";
inline constexpr std::size_t kMaxTextKeyBytes = 255;
inline constexpr std::uint32_t kMinFrameLength = 8;

// CRC-32 as zlib computes it (ISO-HDLC: reflected, start all ones, final complement).
std::uint32_t frameCrc32(std::span<const std::uint8_t> bytes);

// The complete frame of one put (a value) or delete (no value).
std::vector<std::uint8_t> encodeFrame(const BoxKey& key, const BoxValue* value,
                                      const TypeRegistry& registry);

// When a box is rewritten without its superseded frames: once at least minDeadFrames are
// superseded and they make up at least minDeadRatio of all frames in the file.
struct CompactionPolicy {
    std::size_t minDeadFrames = 64;
    double minDeadRatio = 0.5;
};

// Reports failures that no caller can be told about (a rewrite that failed after its put had
// succeeded). The default writes the message to standard error.
using StoreErrorReporter = std::function<void(const std::string& message)>;

class BoxStore;

// One open box. All members are safe to call from several threads; writes are appended in
// call order.
class Box {
  public:
    ~Box();
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;

    const std::string& name() const { return name_; }
    bool isOpen() const;

    bool containsKey(const BoxKey& key) const;
    std::optional<BoxValue> get(const BoxKey& key) const;
    template <class T>
    std::optional<T> getObject(const BoxKey& key) const {
        std::optional<BoxValue> value = get(key);
        if (!value) return std::nullopt;
        const T* object = value->asObject<T>();
        if (!object)
            throw BoxStoreError("The value of " + keyText(key) + " in box " + name_ + " is a " +
                                value->kindName() + ", not a " + demangledTypeName(typeid(T)));
        return *object;
    }

    // Encodes the frame, appends it and then updates the value in memory. Throws
    // BoxStoreError, changing nothing, when the value cannot be encoded or written.
    void put(const BoxKey& key, BoxValue value);
    template <class T>
    void putObject(const BoxKey& key, T value) {
        put(key, BoxValue::object(std::move(value)));
    }
    // Appends a delete frame when the key is present; nothing otherwise.
    void remove(const BoxKey& key);

    std::size_t size() const;
    std::vector<BoxKey> keys() const;  // integer keys first, then texts by their bytes
    // Calls f for every key and value in key order, on a snapshot taken first.
    void forEach(const std::function<void(const BoxKey&, const BoxValue&)>& f) const;

    // Rewrites the file with one frame per live key.
    void compact();
    // Releases the file and the lock; the box can no longer be used.
    void close();

    // Diagnostics for tests and logs.
    std::uintmax_t fileSize() const;
    std::size_t frameCountInFile() const;
    const std::filesystem::path& path() const { return dataPath_; }

  private:
    friend class BoxStore;
    struct Entry {
        BoxValue value;
        std::uint64_t offset = 0;  // of its frame in the file
        std::uint32_t length = 0;
    };

    Box(std::string name, std::filesystem::path folder, const TypeRegistry& registry,
        CompactionPolicy policy, StoreErrorReporter reporter);
    void openFiles();  // lock, recover, decode
    void append(const std::vector<std::uint8_t>& frame);
    void compactIfDue();
    void compactLocked();
    void closeLocked();
    void requireOpen() const;

    std::string name_;
    std::filesystem::path dataPath_;
    std::filesystem::path lockPath_;
    std::filesystem::path tempPath_;
    const TypeRegistry& registry_;
    CompactionPolicy policy_;
    StoreErrorReporter reporter_;

    mutable std::mutex mutex_;
    int dataFd_ = -1;
    int lockFd_ = -1;
    std::uint64_t fileSize_ = 0;
    std::size_t framesInFile_ = 0;
    std::map<BoxKey, Entry, BoxKeyLess> entries_;
};

// The store: a folder, the registered adapters and the boxes opened in it.
class BoxStore {
  public:
    BoxStore() = default;
    ~BoxStore();
    BoxStore(const BoxStore&) = delete;
    BoxStore& operator=(const BoxStore&) = delete;

    // The folder of the boxes; one trailing backslash is dropped. Boxes already open keep
    // their files.
    void init(const std::string& folder);
    const std::filesystem::path& folder() const { return folder_; }

    // Register adapters before the boxes that hold their values are opened.
    void registerAdapter(std::shared_ptr<const TypeAdapter> adapter);
    const TypeRegistry& registry() const { return registry_; }

    void setCompactionPolicy(CompactionPolicy policy) { policy_ = policy; }
    void setErrorReporter(StoreErrorReporter reporter) { reporter_ = std::move(reporter); }

    // Opens the box, creating the folder and its file when missing; an open box of that name
    // is returned as it is, a closed one is opened again. References to a box stay valid
    // for the life of the store. Names are letters, digits, "_" and "-". Throws BoxLockedError
    // when another opener holds the box, BoxDecodeError when a stored value does not decode,
    // BoxStoreError for any other failure.
    Box& openBox(const std::string& name);
    bool isBoxOpen(const std::string& name) const;
    // The open box of that name; throws BoxStoreError when it is not open.
    Box& box(const std::string& name) const;
    void closeBox(const std::string& name);
    // Closes every box; they can be opened again.
    void close();

  private:
    std::filesystem::path folder_;
    TypeRegistry registry_;
    CompactionPolicy policy_;
    StoreErrorReporter reporter_;
    mutable std::mutex mutex_;
    std::map<std::string, std::unique_ptr<Box>> boxes_;  // by lower-case name
};

}  // namespace netcdf4_agent::store
