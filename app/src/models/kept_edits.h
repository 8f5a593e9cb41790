#pragma once

#include <QDateTime>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace vardelo {

// Which fields of a dataset a local edit of this program changed that the server has not
// taken yet. The shared rows only say "not synchronised" (other programs read them as they
// are), so the fields themselves are kept in a file of this program's own folder.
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

    static KeptEdits& instance();

    // The file that holds the marks; read at once. Without a call: "kept_edits.json" in the
    // preference store's folder, read at the first use.
    void useFile(const QString& path);

    // The fields of the dataset a local edit changed; empty when none are known.
    Fields fields(const std::string& uuid);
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
    void read();
    // Reads the file again, applies edit, and writes the file when edit says it changed.
    void change(const std::function<bool()>& edit);
    void write();

    std::optional<QString> path_;
    Stamp readStamp_;
    std::map<std::string, Fields> marks_;
};

}  // namespace vardelo
