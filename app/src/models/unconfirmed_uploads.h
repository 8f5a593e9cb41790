#pragma once

// The new file versions this program announced on a server and has not confirmed there yet
// nor kept on this computer, and the dropped files still waiting for their upload to begin
// (by their source path, without a file uuid). Nothing else records them (the local row
// comes later, if at all), so a start after the program was killed mid-upload finds them
// here: one small file in this program's own folder, read again and written whole under its
// lock at each change.

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vardelo {

class UnconfirmedUploads {
  public:
    struct Entry {
        // The server's address as the session's HTTP client has it.
        QString server;
        std::string fileUuid;
        std::int64_t versionId = 0;
        QString fileName;
        std::string datasetUuid;
        QString datasetName;
        // The dropped file it is sent from.
        QString sourcePath;
        bool operator==(const Entry&) const = default;
        // Dropped, not announced yet: no file uuid.
        bool queued() const { return fileUuid.empty(); }
    };
    static inline const QString kFileName = QStringLiteral("unconfirmed_uploads.json");

    // Without a call: "unconfirmed_uploads.json" in the program's "nosql" folder.
    void useFile(const QString& path);
    QString file();

    // An entry with a source path replaces the queued one of that path and dataset.
    void add(const Entry& entry);
    // Every file of a drop, from the moment it is dropped.
    void addQueued(const QString& server, const std::string& datasetUuid, const QString& datasetName,
                   const std::vector<QString>& sourcePaths);
    // Queued entries of the dataset whose upload will not begin (their drop stopped).
    void removeQueued(const std::string& datasetUuid, const std::vector<QString>& sourcePaths);
    // Answers whether it was there (a queued entry by its dataset and source path).
    bool removeEntry(const Entry& entry);
    // Answers whether it was there: of two that forget one entry, only one gets true.
    bool remove(const std::string& fileUuid, std::int64_t versionId);
    std::vector<Entry> entries();

  private:
    void ensurePath();
    std::vector<Entry> read() const;
    void write(const std::vector<Entry>& entries) const;

    std::optional<QString> path_;
};

}  // namespace vardelo
