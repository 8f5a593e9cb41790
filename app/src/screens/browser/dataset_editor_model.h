#pragma once

// The dataset editor's state and rules without widgets: the name, description, tags and
// attribute rows, the keys the scope's schema requires, copying from another dataset and
// the save.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "kaplet_client/records/scopes_v3.hpp"
#include "gateway/dataset_refresh.h"
#include "gateway/dataset_writes.h"
#include "models/dataset_db.h"
#include "models/kept_edits.h"
#include "rest/future.h"

namespace vardelo {

struct AttributeRow {
    QString key;
    QString value;
    bool operator==(const AttributeRow&) const = default;
};

// One run of the schema summary: its text and whether it is bold; the first run is the
// heading.
struct SummaryRun {
    QString text;
    bool bold = false;
    bool heading = false;
};

class DatasetEditorModel {
  public:
    inline static const QString kNewDatasetName = QStringLiteral("New Dataset");

    // scope: the selected scope's record when the editor opens; the save
    // goes through datasets.
    DatasetEditorModel(DatasetRefresh datasets, DatasetDBPtr dataset, bool createMode,
                       const std::optional<kaplet_client::ScopeReadV3>& scope);

    // The required attribute keys: from the scope record's first schema when it has one
    // (even without rules), else from the server record's version-2 scope schema.
    static QStringList requiredKeysFor(const DatasetDB& dataset,
                                       const std::optional<kaplet_client::ScopeReadV3>& scope);

    const DatasetDBPtr& dataset() const { return dataset_; }
    bool createMode() const { return createMode_; }
    QString title() const;

    const QString& name() const { return name_; }
    void setName(const QString& text) { name_ = text; }
    const QString& description() const { return description_; }
    void setDescription(const QString& text) { description_ = text; }

    const QStringList& tags() const { return tags_; }
    void setTag(int index, const QString& text);
    void _addKeyword();
    void _removeKeyword(int index);

    const std::vector<AttributeRow>& attributes() const { return attributes_; }
    void setAttributeKey(int index, const QString& key);
    void setAttributeValue(int index, const QString& value);
    void _addAttribute();
    void _removeAttribute(int index);
    // Appends an empty row for each required key that no row has.
    void _seedRequiredAttributes();

    const QStringList& requiredKeys() const { return requiredKeys_; }
    bool isRequiredKey(const QString& key) const { return requiredKeys_.contains(key); }

    // The version-2 scope schema's rules in words; empty without rules.
    std::vector<SummaryRun> schemaSummary() const;
    static QString summaryText(const std::vector<SummaryRun>& runs);

    // Whether anything differs from what the editor opened with (name, description, tags,
    // rows): leaving then asks first.
    bool hasChanges() const;
    // The fields whose saved value differs from what the editor opened with (an attribute
    // key set, changed or removed), named as KeptEdits names them.
    KeptEdits::Fields changedFields() const;

    // Whether copying from another dataset asks first: rows, tags, a description and a
    // name other than empty or "New Dataset".
    bool copyNeedsConfirmation() const;
    // Name, description, rows and tags from the source; missing required keys again.
    void applyCopy(const DatasetDB& source);

    // The tags without the empty ones; blanks stay.
    QStringList keywordsToSave() const;
    // The rows as a map (a later key wins), without empty keys or values.
    fenlow::AttrMap attributesToSave() const;

    // What a save reached.
    struct SaveOutcome {
        bool serverWritten = false;
        bool localWritten = false;
        // The server's message when it answered the save with a refusal.
        std::optional<QString> serverRefusal;
        // The text to show the user; empty when everything was written.
        QString notice() const;
    };
    inline static const QString kSavedLocallyOnly =
        QStringLiteral("Saved locally; the server could not be reached");
    // Followed by the server's message.
    inline static const QString kSavedLocallyRefused =
        QStringLiteral("Saved locally; the server refused the change: ");

    // Creates the dataset on the server first when it has no server record (create mode,
    // or a dataset made while the server was down), sends the update, then writes every
    // field locally, marked not synchronised when the server did not take them. Failures
    // are logged and end in the outcome, never passed on.
    rest::Future<SaveOutcome> _saveChanges();

  private:
    using Entry = DatasetFields::Entry;
    // What a save compares the form with, in the form the save sends it.
    using Fields = DatasetFields;
    Fields openedFields() const;
    static fenlow::AttrMap keptEntries(const std::vector<AttributeRow>& rows);
    void logRows() const;

    DatasetRefresh datasets_;
    DatasetDBPtr dataset_;
    bool createMode_;
    QString name_;
    QString description_;
    QStringList tags_;
    std::vector<AttributeRow> attributes_;
    QStringList requiredKeys_;
    // As opened.
    QString openedName_;
    QString openedDescription_;
    QStringList openedTags_;
    std::vector<AttributeRow> openedAttributes_;
};

}  // namespace vardelo
