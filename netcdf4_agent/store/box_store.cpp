/*
 * Keeps each box as a file of checksummed frames, with the live values decoded in memory. BoxStore
 * hands out boxes by lower-cased name; opening one takes a file lock, replays the frames so that
 * later ones replace or delete earlier ones, and cuts off a damaged tail. Reads are then served
 * from the map, while put and remove append a frame first and change the map only once the write
 * has succeeded. When enough frames are dead, the live ones are copied to a temporary file that
 * takes the box's place by rename. Each box has its own mutex, and BoxStore takes its own before a
 * box's.
 */
#include "netcdf4_agent/store/box_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <system_error>

namespace netcdf4_agent::store {

namespace {

std::string errnoText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// The index is not checked here: the caller must know that four bytes are there.
std::uint32_t readU32(std::span<const std::uint8_t> bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
    return v;
}

void writeAll(int fd, const std::uint8_t* data, std::size_t size, std::uint64_t offset) {
    // pwrite may take fewer bytes than asked, so the loop goes on with the rest. On an error, part
    // of the data may already be in the file; append and compactLocked clean that up.
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw BoxStoreError(errnoText(errno));
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
}

void readAll(int fd, std::uint8_t* data, std::size_t size, std::uint64_t offset) {
    while (size > 0) {
        const ssize_t n = ::pread(fd, data, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw BoxStoreError(errnoText(errno));
        }
        // pread returns 0 at the end of the file; without this test the loop would never finish.
        if (n == 0) throw BoxStoreError("the file ended early");
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
}

void syncFolder(const std::filesystem::path& folder) {
    // Syncing a file does not cover its name. The folder is synced too, so that a rename survives
    // a power loss.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;  // best effort: the rename itself has happened
    ::fsync(fd);
    ::close(fd);
}

bool validBoxName(const std::string& name) {
    if (name.empty()) return false;
    // Dots and slashes are refused, so a name stays a single file name within the store's folder.
    // The cast is needed because isalnum is undefined for negative char values.
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
    });
}

// Used for both file names and lookups, so names that differ only in ASCII case mean the same box.
std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

void defaultReport(const std::string& message) {
    std::cerr << message << std::endl;
}

// A frame found when a box file is read.
struct FrameSpan {
    BoxKey key;
    std::size_t offset = 0;
    // The whole frame, including its length field and checksum.
    std::uint32_t length = 0;
    std::size_t valueBegin = 0;  // value bytes [valueBegin, valueEnd); empty: delete frame
    std::size_t valueEnd = 0;
};

// Reads the key of the frame at offset; nothing when it does not fit the frame.
std::optional<std::pair<BoxKey, std::size_t>> parseKey(std::span<const std::uint8_t> bytes,
                                                       std::size_t begin, std::size_t end) {
    // The range runs from the key's type byte up to the checksum. The second part of the result is
    // where the value bytes begin.
    if (begin >= end) return std::nullopt;
    const std::uint8_t type = bytes[begin];
    if (type == 0) {
        if (end - begin < 5) return std::nullopt;
        return std::make_pair(BoxKey(readU32(bytes, begin + 1)), begin + 5);
    }
    if (type == 1) {
        if (end - begin < 2) return std::nullopt;
        const std::size_t n = bytes[begin + 1];
        // The key "ab" takes 1 + 1 + 2 = 4 bytes, so its value begins at begin + 4. The two
        // leading bytes are subtracted first to compare only what is left for the text.
        if (end - begin - 2 < n) return std::nullopt;
        std::string text(reinterpret_cast<const char*>(bytes.data() + begin + 2), n);
        return std::make_pair(BoxKey(std::move(text)), begin + 2 + n);
    }
    return std::nullopt;
}

}  // namespace

std::uint32_t frameCrc32(std::span<const std::uint8_t> bytes) {
    // The first call returns the checksum's starting value. crc32_z takes a size_t length, so a
    // large frame needs no splitting.
    uLong crc = ::crc32_z(0L, Z_NULL, 0);
    crc = ::crc32_z(crc, bytes.data(), bytes.size());
    return static_cast<std::uint32_t>(crc);
}

// A frame is a 4-byte length, the key, the typed value and a 4-byte checksum, and the length
// counts all of it. The number key 7 with an integer value takes 4 + 5 + 9 + 4 = 22 bytes. A null
// value leaves the value out, which makes a delete frame.
std::vector<std::uint8_t> encodeFrame(const BoxKey& key, const BoxValue* value,
                                      const TypeRegistry& registry) {
    BoxWriter writer(registry);
    writer.writeUint32(0);  // the length, patched below
    if (const auto* number = std::get_if<std::uint32_t>(&key)) {
        writer.writeByte(0);
        writer.writeUint32(*number);
    } else {
        const std::string& text = std::get<std::string>(key);
        // The key's size is stored in one byte.
        if (text.size() > kMaxTextKeyBytes)
            throw BoxStoreError("A key may have at most 255 bytes; \"" + text.substr(0, 40) +
                                "...\" has " + std::to_string(text.size()));
        writer.writeByte(1);
        writer.writeByte(static_cast<std::uint8_t>(text.size()));
        writer.writeBytes({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    }
    if (value) writer.writeValue(*value);
    const std::size_t length = writer.bytes().size() + 4;
    if (length > std::numeric_limits<std::uint32_t>::max())
        throw BoxStoreError("A value of " + std::to_string(length) + " bytes is too large for a box");
    // The length must be patched before the checksum is taken, because the checksum covers it.
    writer.patchUint32(0, static_cast<std::uint32_t>(length));
    writer.writeUint32(frameCrc32(writer.bytes()));
    return writer.takeBytes();
}

// --- Box ---

Box::Box(std::string name, std::filesystem::path folder, const TypeRegistry& registry,
         CompactionPolicy policy, StoreErrorReporter reporter)
    : name_(std::move(name)),
      registry_(registry),
      policy_(policy),
      reporter_(reporter ? std::move(reporter) : StoreErrorReporter(defaultReport)) {
    const std::string base = lowerCase(name_);
    dataPath_ = folder / (base + ".box");
    lockPath_ = folder / (base + ".lock");
    // In the same folder as the box, so the rename stays within one file system and replaces the
    // file in one step.
    tempPath_ = folder / (base + ".box.tmp");
}

Box::~Box() {
    std::lock_guard lock(mutex_);
    closeLocked();
}

// Called with mutex_ held on a closed box. The members are filled only at the end, and a failure
// gives up the lock, so the box stays closed and can be opened again.
void Box::openFiles() {
    const std::string where = "box " + name_ + " (" + dataPath_.string() + ")";
    std::error_code ec;
    std::filesystem::create_directories(dataPath_.parent_path(), ec);
    if (ec)
        throw BoxStoreError("Could not create the folder " + dataPath_.parent_path().string() +
                            ": " + ec.message());

    // The lock has its own file because compaction puts a new file in place of the data file, and
    // a lock on the old one would not carry over.
    lockFd_ = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lockFd_ < 0)
        throw BoxStoreError("Could not open the lock file " + lockPath_.string() + ": " +
                            errnoText(errno));
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        // Saved before close, which may overwrite errno.
        const int error = errno;
        ::close(lockFd_);
        lockFd_ = -1;
        if (error == EWOULDBLOCK)
            throw BoxLockedError("The box " + name_ + " is locked by another process (" +
                                 lockPath_.string() + ")");
        throw BoxStoreError("Could not lock " + lockPath_.string() + ": " + errnoText(error));
    }

    // The leftover temporary file is removed only now that the lock is held; earlier, it could
    // belong to another process in the middle of a rewrite.
    try {
        // A rewrite that did not finish: the box file itself is still whole.
        std::filesystem::remove(tempPath_, ec);

        dataFd_ = ::open(dataPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (dataFd_ < 0) throw BoxStoreError("Could not open " + where + ": " + errnoText(errno));
        struct stat info {};
        if (::fstat(dataFd_, &info) != 0)
            throw BoxStoreError("Could not read " + where + ": " + errnoText(errno));
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
        try {
            readAll(dataFd_, bytes.data(), bytes.size(), 0);
        } catch (const BoxStoreError& e) {
            throw BoxStoreError("Could not read " + where + ": " + e.what());
        }
        const std::span<const std::uint8_t> all(bytes);

        std::map<BoxKey, FrameSpan, BoxKeyLess> live;
        std::size_t frames = 0;
        std::size_t offset = 0;
        bool corrupted = false;
        // Stops at the first frame that fails a check, with offset at the end of the last whole
        // one. Everything after it is dropped, since a frame's start is known only from the length
        // of the one before.
        while (offset < all.size()) {
            const std::size_t left = all.size() - offset;
            if (left < 4) {
                corrupted = true;
                break;
            }
            const std::uint32_t length = readU32(all, offset);
            // A length of 0 would keep the loop in place forever, and one beyond the file would
            // read past the buffer.
            if (length < kMinFrameLength || length > left) {
                corrupted = true;
                break;
            }
            const std::size_t crcAt = offset + length - 4;
            if (frameCrc32(all.subspan(offset, length - 4)) != readU32(all, crcAt)) {
                corrupted = true;
                break;
            }
            auto key = parseKey(all, offset + 4, crcAt);
            if (!key) {
                corrupted = true;
                break;
            }
            // No bytes between key and checksum mark a delete frame. A stored none still has its
            // kind byte, so it counts as a value.
            if (key->second == crcAt) {
                live.erase(key->first);
            } else {
                live.insert_or_assign(key->first,
                                      FrameSpan{key->first, offset, length, key->second, crcAt});
            }
            // Counts replaced and delete frames too; compactIfDue works out the dead ones from it.
            ++frames;
            offset += length;
        }

        std::map<BoxKey, Entry, BoxKeyLess> entries;
        // Only the newest frame of each key is decoded. A failure here, such as an unregistered
        // adapter, stops the opening instead of cutting the file, because the checksum has shown
        // the bytes to be intact.
        for (const auto& [key, frame] : live) {
            try {
                BoxReader reader(all.subspan(frame.valueBegin, frame.valueEnd - frame.valueBegin),
                                 registry_);
                BoxValue value = reader.readValue();
                // Leftover bytes mean that the value was read in another layout than it was
                // written in.
                if (reader.remaining() != 0)
                    throw BoxDecodeError(std::to_string(reader.remaining()) +
                                         " bytes left after the value");
                entries.emplace(key, Entry{std::move(value), frame.offset, frame.length});
            } catch (const std::exception& e) {
                throw BoxDecodeError("Could not decode the value of " + keyText(key) + " in " +
                                     where + ": " + e.what());
            }
        }

        // Done after decoding, so a failed decode leaves the file untouched. The tail has to go
        // because new frames are written at offset, and a shorter one would leave damaged bytes
        // behind it.
        if (corrupted) {
            std::cout << kRecoveringMessage << std::endl;
            if (::ftruncate(dataFd_, static_cast<off_t>(offset)) != 0 || ::fsync(dataFd_) != 0)
                throw BoxStoreError("Could not cut the damaged end of " + where + ": " +
                                    errnoText(errno));
        }
        fileSize_ = offset;
        framesInFile_ = frames;
        entries_ = std::move(entries);
    } catch (...) {
        closeLocked();
        throw;
    }
    // A rewrite that fails here is reported, not thrown, so the box still opens with its old file.
    compactIfDue();
}

void Box::requireOpen() const {
    if (dataFd_ < 0) throw BoxStoreError("The box " + name_ + " is closed");
}

bool Box::isOpen() const {
    std::lock_guard lock(mutex_);
    return dataFd_ >= 0;
}

void Box::append(const std::vector<std::uint8_t>& frame) {
    try {
        writeAll(dataFd_, frame.data(), frame.size(), fileSize_);
    } catch (const BoxStoreError& e) {
        // Drop a partly written frame so the next one follows the last whole frame. Should
        // that fail too, the next open cuts the file at the damaged frame.
        if (::ftruncate(dataFd_, static_cast<off_t>(fileSize_)) != 0) {
            reporter_("Could not drop a partly written frame of box " + name_);
        }
        throw BoxStoreError("Could not write to box " + name_ + ": " + e.what());
    }
    // Moves on only after the whole frame is written, so it always marks the end of the last whole
    // frame.
    fileSize_ += frame.size();
    ++framesInFile_;
}

// Needs no open box: closing clears the entries, so the answer is then false.
bool Box::containsKey(const BoxKey& key) const {
    std::lock_guard lock(mutex_);
    return entries_.count(key) != 0;
}

std::optional<BoxValue> Box::get(const BoxKey& key) const {
    std::lock_guard lock(mutex_);
    requireOpen();
    auto it = entries_.find(key);
    // A missing key gives nullopt, while a stored none comes back as a value.
    if (it == entries_.end()) return std::nullopt;
    return it->second.value;
}

void Box::put(const BoxKey& key, BoxValue value) {
    std::lock_guard lock(mutex_);
    requireOpen();
    // Encoding comes first, so an unregistered type or an overlong key throws before the file or
    // the map has changed.
    const std::vector<std::uint8_t> frame = encodeFrame(key, &value, registry_);
    // Taken before append moves fileSize_: with 100 bytes in the file, a 22-byte frame gets offset
    // 100 and the size becomes 122.
    const std::uint64_t offset = fileSize_;
    append(frame);
    entries_.insert_or_assign(
        key, Entry{std::move(value), offset, static_cast<std::uint32_t>(frame.size())});
    compactIfDue();
}

void Box::remove(const BoxKey& key) {
    std::lock_guard lock(mutex_);
    requireOpen();
    // Removing an absent key writes nothing, so repeated removes do not grow the file.
    if (!entries_.count(key)) return;
    // The delete frame is dead weight as well: a put and a remove of one key leave 2 frames and no
    // entry.
    append(encodeFrame(key, nullptr, registry_));
    entries_.erase(key);
    compactIfDue();
}

std::size_t Box::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::vector<BoxKey> Box::keys() const {
    std::lock_guard lock(mutex_);
    std::vector<BoxKey> keys;
    keys.reserve(entries_.size());
    for (const auto& entry : entries_) keys.push_back(entry.first);
    return keys;
}

void Box::forEach(const std::function<void(const BoxKey&, const BoxValue&)>& f) const {
    std::vector<std::pair<BoxKey, BoxValue>> snapshot;
    {
        std::lock_guard lock(mutex_);
        snapshot.reserve(entries_.size());
        for (const auto& [key, entry] : entries_) snapshot.emplace_back(key, entry.value);
    }
    // Runs on the snapshot without the lock, so f may use the box itself; changes it makes do not
    // show up in this walk.
    for (const auto& [key, value] : snapshot) f(key, value);
}

void Box::compact() {
    std::lock_guard lock(mutex_);
    requireOpen();
    compactLocked();
}

void Box::compactIfDue() {
    // With 100 frames and 40 entries, 60 are dead. Both limits must be reached; a minDeadRatio of
    // 0.5 would ask for at least 50 here.
    const std::size_t dead = framesInFile_ - entries_.size();
    if (dead < policy_.minDeadFrames ||
        static_cast<double>(dead) < policy_.minDeadRatio * static_cast<double>(framesInFile_))
        return;
    try {
        compactLocked();
    } catch (const std::exception& e) {
        // The change that led here is already in the file, so a failed rewrite must not make the
        // put or remove look failed.
        reporter_(e.what());
    }
}

void Box::compactLocked() {
    // Opened for reading as well, because this descriptor becomes the box's data file and the next
    // rewrite reads from it.
    const int tempFd = ::open(tempPath_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (tempFd < 0)
        throw BoxStoreError("Could not rewrite box " + name_ + ": " + errnoText(errno));
    std::map<BoxKey, std::uint64_t, BoxKeyLess> newOffsets;
    std::uint64_t written = 0;
    try {
        std::vector<std::uint8_t> frame;
        for (const auto& [key, entry] : entries_) {
            frame.resize(entry.length);
            // Frames are copied as raw bytes, so no adapter is called and the checksums stay
            // valid.
            readAll(dataFd_, frame.data(), frame.size(), entry.offset);
            writeAll(tempFd, frame.data(), frame.size(), written);
            newOffsets.emplace(key, written);
            written += entry.length;
        }
        // Must come before the rename; otherwise a crash could leave the box's name on a file
        // whose contents never reached the disk.
        if (::fsync(tempFd) != 0) throw BoxStoreError(errnoText(errno));
        if (::rename(tempPath_.c_str(), dataPath_.c_str()) != 0)
            throw BoxStoreError(errnoText(errno));
    } catch (const std::exception& e) {
        ::close(tempFd);
        std::error_code ec;
        std::filesystem::remove(tempPath_, ec);
        // The old file, its descriptor and the offsets are still unchanged, so the box goes on as
        // before.
        throw BoxStoreError("Could not rewrite box " + name_ + ": " + e.what());
    }
    syncFolder(dataPath_.parent_path());
    ::close(dataFd_);
    dataFd_ = tempFd;
    // Offsets change only after the switch, since the old ones are valid only for the old file.
    for (auto& [key, entry] : entries_) entry.offset = newOffsets.at(key);
    fileSize_ = written;
    framesInFile_ = entries_.size();
}

void Box::close() {
    std::lock_guard lock(mutex_);
    closeLocked();
}

void Box::closeLocked() {
    // The descriptors are set to -1 below, so a second close, as from the destructor, does
    // nothing.
    if (dataFd_ >= 0) ::close(dataFd_);
    if (lockFd_ >= 0) ::close(lockFd_);  // closing the lock file releases its lock
    dataFd_ = -1;
    lockFd_ = -1;
    entries_.clear();
}

std::uintmax_t Box::fileSize() const {
    std::lock_guard lock(mutex_);
    return fileSize_;
}

std::size_t Box::frameCountInFile() const {
    std::lock_guard lock(mutex_);
    return framesInFile_;
}

// --- BoxStore ---

BoxStore::~BoxStore() {
    close();
}

void BoxStore::init(const std::string& folder) {
    std::string path = folder;
    // One trailing backslash is dropped; a folder given as just a backslash becomes empty and is
    // refused.
    if (!path.empty() && path.back() == '\\') path.pop_back();
    if (path.empty()) throw BoxStoreError("The box store needs a folder");
    std::lock_guard lock(mutex_);
    // Applies to boxes created from now on; existing ones keep the paths they were built with.
    folder_ = path;
}

void BoxStore::registerAdapter(std::shared_ptr<const TypeAdapter> adapter) {
    std::lock_guard lock(mutex_);
    // Boxes share this registry by reference. Opening decodes the stored values, so their adapters
    // must be registered before openBox.
    registry_.registerAdapter(std::move(adapter));
}

Box& BoxStore::openBox(const std::string& name) {
    if (!validBoxName(name))
        throw BoxStoreError("A box name is made of letters, digits, \"_\" and \"-\": \"" + name +
                            "\"");
    std::lock_guard lock(mutex_);
    if (folder_.empty()) throw BoxStoreError("The box store has no folder yet");
    const std::string id = lowerCase(name);
    auto it = boxes_.find(id);
    if (it != boxes_.end()) {
        // A closed box opens again in the same object, so references to it stay valid.
        Box& existing = *it->second;
        std::lock_guard boxLock(existing.mutex_);
        if (existing.dataFd_ < 0) existing.openFiles();
        return existing;
    }
    std::unique_ptr<Box> box(new Box(name, folder_, registry_, policy_, reporter_));
    {
        std::lock_guard boxLock(box->mutex_);
        // The box enters the map only after this succeeds; a failed opening throws and destroys
        // it.
        box->openFiles();
    }
    Box& opened = *box;
    boxes_.emplace(id, std::move(box));
    return opened;
}

bool BoxStore::isBoxOpen(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto it = boxes_.find(lowerCase(name));
    return it != boxes_.end() && it->second->isOpen();
}

Box& BoxStore::box(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto it = boxes_.find(lowerCase(name));
    if (it == boxes_.end() || !it->second->isOpen())
        throw BoxStoreError("The box " + name + " is not open");
    // The reference outlives a close, since closing keeps the object in boxes_; its get and put
    // then throw until the box is opened again.
    return *it->second;
}

void BoxStore::closeBox(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto it = boxes_.find(lowerCase(name));
    // An unknown name is ignored.
    if (it != boxes_.end()) it->second->close();
}

void BoxStore::close() {
    std::lock_guard lock(mutex_);
    for (auto& [id, box] : boxes_) box->close();
}

}  // namespace netcdf4_agent::store
