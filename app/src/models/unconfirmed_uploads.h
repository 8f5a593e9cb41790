#pragma once

// The new file versions this program announced on a server and has not confirmed there yet
// nor kept on this computer. Nothing else records them (the local row comes later, if at
// all), so a start after the program was killed mid-upload finds them here: one small file
// in this program's own folder, read again and written whole under its lock at each change.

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
        bool operator==(const Entry&) const = default;
    };
    static inline const QString kFileName = QStringLiteral("unconfirmed_uploads.json");

    // Without a call: "unconfirmed_uploads.json" in the program's "nosql" folder.
    void useFile(const QString& path);
    QString file();

    void add(const Entry& entry);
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
