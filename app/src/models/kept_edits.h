#pragma once

#include <QDateTime>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "fenlow/encodings.h"

namespace vardelo {

// Which fields of a dataset a local edit changed that the server has not taken yet. The
// shared rows only say "not synchronised" (other programs read them as they are), so the
// fields themselves are kept in one file beside the database, which every copy of this
// program on that database reads and writes under its lock.
class KeptEdits {
  public:
    using Fields = std::set<std::string>;
    static inline const std::string kName = "name";
    static inline const std::string kDescription = "description";
    static inline const std::string kKeywords = "keywords";
    static inline const std::string kRanking = "ranking";
    // "attributes:<key>": the value of that key, or its deletion.
    static std::string attributeField(const std::string& key) { return "attributes:" + key; }
    static std::optional<std::string> attributeKey(const std::string& field);
    // The row also holds an edit of another program that left no marks: which fields it
    // changed is not known, so the row is never taken for sent while this mark stands.
    static inline const std::string kUnknown = "*";
    static inline const QString kFileName = QStringLiteral("kept_edits.json");
    // The key of a file version's marks; never a dataset's UUID.
    static inline const std::string kFilePrefix = "file:";
    static std::string fileKey(const std::string& uuid, std::int64_t versionId) {
        return kFilePrefix + uuid + "_" + std::to_string(versionId);
    }
    // Each kept field with the time it was marked (none for a mark of a run that kept no
    // times): a mark belongs to the write that made it, not to later writes of the row.
    using Times = std::map<std::string, std::optional<fenlow::DateTime>>;

    // The marks of the database at dbPath: "kept_edits.json" in its folder. Marks an older
    // run kept in legacyFile (this program's own folder) are moved in once and that file is
    // renamed, so none is lost and none read twice. Read at once.
    void useDatabase(const QString& dbPath, const QString& legacyFile = {});
    static QString fileBeside(const QString& dbPath);
    // The file that holds the marks; read at once. Without a call: beside the program's
    // database in the "sql" folder, with the old file of the "nosql" folder moved in.
    void useFile(const QString& path);
    const std::optional<QString>& file() const { return path_; }

    // The fields of the dataset a local edit changed; empty when none are known.
    Fields fields(const std::string& uuid);
    Times marks(const std::string& uuid);
    // The marks of every key starting with prefix, at one look at the file.
    std::map<std::string, Times> marksOf(const std::string& prefix);
    void keep(const std::string& uuid, const Fields& fields);
    // These fields reached the server: they are no longer kept. Answers what remains.
    Fields settle(const std::string& uuid, const Fields& fields);
    void forget(const std::string& uuid);

  private:
    struct Stamp {
        bool exists = false;
        QDateTime modified;
        qint64 size = -1;
        bool operator==(const Stamp&) const = default;
    };
    void ensureLoaded();
    Times loadedMarks(const std::string& uuid) const;
    void read();
    void moveIn(const QString& legacyFile);
    // Reads the file again, applies edit, and writes the file when edit says it changed.
    void change(const std::function<bool()>& edit);
    void write();

    std::optional<QString> path_;
    Stamp readStamp_;
    std::map<std::string, Fields> marks_;
    // When each field was marked, in microseconds since the epoch.
    std::map<std::string, std::map<std::string, qint64>> times_;
};

}  // namespace vardelo
