#include "screens/browser/dataset_editor_model.h"

#include <nlohmann/json.hpp>

#include "core/form_changes.h"
#include "core/futures.h"
#include "fenlow/dataset_dao.h"
#include "gateway/local_dataset_views.h"
#include "gateway/server_gateway.h"
#include "kaplet_client/apis.h"
#include "models/dataset_services.h"
#include "models/session_data.h"
#include "screens/browser/dataset_updater.h"
#include "screens/browser/schema_compliance.h"
#include "session/api_client.h"
#include "session/local_db_manager.h"
#include "ui_common/plain_text.h"
#include "utils/qt_text.h"

namespace vardelo {

namespace kc = kaplet_client;

namespace {

QString mapText(const fenlow::AttrMap& map) {
    return q(map.toString());
}

fenlow::AttrMap rowsAsMap(const std::vector<AttributeRow>& rows) {
    fenlow::AttrMap map;
    for (const auto& row : rows) map.set(row.key.toStdString(), row.value.toStdString());
    return map;
}

std::optional<kc::SchemaData> scopeSchemaV2(const DatasetDB& dataset) {
    if (!dataset.remoteDataset) return std::nullopt;
    const auto schema = dataset.remoteDataset->scope().schema();
    if (!schema) return std::nullopt;
    return schema->schema();
}

// A dataset kept so far only locally (made while the server was down) goes to the server as
// "New Dataset" in its own scope, with its own collected time, creator and ranking.
rest::Future<rest::Unit> createOnServerFromRecord(ServerGateway& gateway, DatasetDBPtr record) {
    const DatasetDB& dataset = *record;
    if (dataset.scopeUuid.empty()) throw std::runtime_error("the dataset has no scope");
    const kc::DatasetCreate body = kc::DatasetCreate::make([&](kc::DatasetCreateBuilder& b) {
        b.uuid(dataset.uuid)
            .collected(wire::DateTime::fromMicrosUtc(dataset.collected.time_since_epoch().count()))
            .name(DatasetEditorModel::kNewDatasetName.toStdString())
            .creator(dataset.creator)
            .ranking(dataset.ranking)
            .scopeUuid(dataset.scopeUuid);
        b.keywords();
    });
    auto creating = gateway.createDataset(body);
    co_await creating;
    co_return rest::Unit{};
}

}  // namespace

DatasetEditorModel::DatasetEditorModel(DatasetRefresh datasets, DatasetDBPtr dataset,
                                       bool createMode,
                                       const std::optional<kc::ScopeReadV3>& scope)
    : datasets_(datasets), dataset_(std::move(dataset)), createMode_(createMode) {
    name_ = q(dataset_->name);
    description_ = q(dataset_->description.value_or(std::string()));
    for (const auto& k : dataset_->keywords) tags_ << q(k);
    for (const auto& [key, value] : dataset_->attributes) attributes_.push_back({q(key), q(value)});
    requiredKeys_ = requiredKeysFor(*dataset_, scope);
    _seedRequiredAttributes();
    openedName_ = name_;
    openedDescription_ = description_;
    openedTags_ = tags_;
    openedAttributes_ = attributes_;
}

KeptEdits::Fields DatasetEditorModel::changedFields() const {
    KeptEdits::Fields changed;
    if (name_ != openedName_) changed.insert(KeptEdits::kName);
    if (description_ != openedDescription_) changed.insert(KeptEdits::kDescription);
    QStringList openedKeywords;
    for (const QString& tag : openedTags_)
        if (!tag.isEmpty()) openedKeywords << tag;
    if (keywordsToSave() != openedKeywords) changed.insert(KeptEdits::kKeywords);
    fenlow::AttrMap opened;
    for (const auto& [key, value] : rowsAsMap(openedAttributes_))
        if (!key.empty() && !value.empty()) opened.set(key, value);
    const fenlow::AttrMap now = attributesToSave();
    for (const auto& [key, value] : now) {
        const std::string* before = opened.find(key);
        if (!before || *before != value) changed.insert(KeptEdits::attributeField(key));
    }
    for (const auto& [key, value] : opened)
        if (!now.contains(key)) changed.insert(KeptEdits::attributeField(key));
    return changed;
}

bool DatasetEditorModel::hasChanges() const {
    return name_ != openedName_ || description_ != openedDescription_ || tags_ != openedTags_ ||
           attributes_ != openedAttributes_;
}

QStringList DatasetEditorModel::requiredKeysFor(const DatasetDB& dataset,
                                                const std::optional<kc::ScopeReadV3>& scope) {
    QStringList keys;
    auto add = [&keys](const QString& key) {
        if (!keys.contains(key)) keys << key;
    };
    if (const auto first = firstIncludedSchema(scope)) {
        const auto rules = first->schema().attributes();
        if (rules) {
            for (const auto& rule : rules->toVector())
                if (rule.isRequired().value_or(false)) add(q(rule.name()));
        }
        return keys;
    }
    if (const auto schema = scopeSchemaV2(dataset)) {
        for (const auto& rule : schema->attributes().toVector())
            if (rule.isRequired()) add(q(rule.attributeName()));
    }
    return keys;
}

QString DatasetEditorModel::title() const {
    // A title, never the whole of a name of a megabyte.
    return createMode_ ? QStringLiteral("Create dataset")
                       : QStringLiteral("Edit dataset: ") + ui::shownText(q(dataset_->name));
}

void DatasetEditorModel::setTag(int index, const QString& text) {
    if (index >= 0 && index < tags_.size()) tags_[index] = text;
}

void DatasetEditorModel::_addKeyword() {
    tags_ << QString();
}

void DatasetEditorModel::_removeKeyword(int index) {
    if (index >= 0 && index < tags_.size()) tags_.removeAt(index);
}

void DatasetEditorModel::logRows() const {
    datasetConsole(mapText(rowsAsMap(attributes_)));
}

void DatasetEditorModel::setAttributeKey(int index, const QString& key) {
    if (index < 0 || index >= static_cast<int>(attributes_.size())) return;
    auto& row = attributes_[static_cast<std::size_t>(index)];
    // A required row keeps its key.
    if (isRequiredKey(row.key) && key != row.key) return;
    row = {key, row.value};
    logRows();
}

void DatasetEditorModel::setAttributeValue(int index, const QString& value) {
    if (index < 0 || index >= static_cast<int>(attributes_.size())) return;
    auto& row = attributes_[static_cast<std::size_t>(index)];
    row = {row.key, value};
    logRows();
}

void DatasetEditorModel::_addAttribute() {
    attributes_.push_back({});
}

void DatasetEditorModel::_removeAttribute(int index) {
    if (index < 0 || index >= static_cast<int>(attributes_.size())) return;
    const AttributeRow row = attributes_[static_cast<std::size_t>(index)];
    if (isRequiredKey(row.key)) return;
    attributes_.erase(attributes_.begin() + index);
    datasetConsole(QStringLiteral("removing attribute at index %1: (%2, %3)")
                       .arg(index)
                       .arg(row.key, row.value));
    logRows();
}

void DatasetEditorModel::_seedRequiredAttributes() {
    for (const QString& key : requiredKeys_) {
        const bool present = std::any_of(attributes_.begin(), attributes_.end(),
                                         [&key](const AttributeRow& r) { return r.key == key; });
        if (!present) attributes_.push_back({key, QString()});
    }
}

std::vector<SummaryRun> DatasetEditorModel::schemaSummary() const {
    std::vector<SummaryRun> runs;
    const auto schema = scopeSchemaV2(*dataset_);
    if (!schema) return runs;
    const auto rules = schema->attributes().toVector();
    if (rules.empty()) return runs;
    runs.push_back({QStringLiteral("Schema applies to this dataset:\n"), false, true});
    for (const auto& rule : rules) {
        runs.push_back({q(rule.attributeName()) + QStringLiteral(": "), true});
        QString rest;
        if (rule.isRequired()) rest += QStringLiteral(" Required, ");
        if (const auto values = rule.defaultValues(); values && !values->empty()) {
            QStringList texts;
            for (const auto& v : values->toVector()) texts << q(v);
            rest += QStringLiteral(" Accepted values: [") + texts.join(QStringLiteral(", ")) +
                    QStringLiteral("]");
        }
        if (const auto pattern = rule.regexValidation(); pattern && !pattern->empty())
            rest += QStringLiteral(" Regex: ") + q(*pattern);
        runs.push_back({rest + QStringLiteral("\n"), false});
    }
    return runs;
}

QString DatasetEditorModel::summaryText(const std::vector<SummaryRun>& runs) {
    QString text;
    for (const auto& run : runs) text += run.text;
    return text;
}

bool DatasetEditorModel::copyNeedsConfirmation() const {
    return !attributes_.empty() && !tags_.isEmpty() && !name_.isEmpty() &&
           name_ != kNewDatasetName && !description_.isEmpty();
}

void DatasetEditorModel::applyCopy(const DatasetDB& source) {
    name_ = q(source.name);
    description_ = q(source.description.value_or(std::string()));
    attributes_.clear();
    for (const auto& [key, value] : source.attributes) attributes_.push_back({q(key), q(value)});
    tags_.clear();
    for (const auto& k : source.keywords) tags_ << q(k);
    _seedRequiredAttributes();
}

QStringList DatasetEditorModel::keywordsToSave() const {
    QStringList kept;
    for (const QString& tag : tags_)
        if (!tag.isEmpty()) kept << tag;
    return kept;
}

DatasetEditorModel::Fields DatasetEditorModel::openedFields() const {
    Fields out{openedName_.toStdString(), openedDescription_.toStdString(), {}, {}};
    for (const QString& tag : openedTags_)
        if (!tag.isEmpty()) out.keywords.push_back(tag.toStdString());
    for (const auto& [key, value] : keptEntries(openedAttributes_)) out.attributes.push_back({key, value});
    return out;
}

fenlow::AttrMap DatasetEditorModel::attributesToSave() const {
    return keptEntries(attributes_);
}

fenlow::AttrMap DatasetEditorModel::keptEntries(const std::vector<AttributeRow>& rows) {
    fenlow::AttrMap all = rowsAsMap(rows);
    fenlow::AttrMap kept;
    for (const auto& [key, value] : all)
        if (!key.empty() && !value.empty()) kept.set(key, value);
    return kept;
}

QString DatasetEditorModel::SaveOutcome::notice() const {
    if (serverWritten && localWritten) return {};
    if (localWritten)
        return serverRefusal ? kSavedLocallyRefused + *serverRefusal : kSavedLocallyOnly;
    if (serverWritten) return {};
    return QStringLiteral("Error saving changes: nothing could be written");
}

rest::Future<DatasetEditorModel::SaveOutcome> DatasetEditorModel::_saveChanges() {
    // Everything the save needs is taken now: the editor may close while it runs.
    tags_ = keywordsToSave();
    const fenlow::AttrMap attributes = attributesToSave();
    std::vector<std::string> keywords;
    for (const QString& tag : tags_) keywords.push_back(tag.toStdString());
    datasetConsole(QStringLiteral("saving keywords: [") + tags_.join(QStringLiteral(", ")) +
                   QStringLiteral("]"));
    datasetConsole(QStringLiteral("saving attributes: ") + mapText(attributes));

    const DatasetDBPtr dataset = dataset_;
    // Copied: the model may be gone before the save ends.
    const DatasetRefresh datasets = datasets_;
    const bool create = createMode_;
    const bool hasLocalRow = dataset->localDataset.has_value() || dataset->hasLocal;
    const bool onServer = !create && (dataset->remoteDataset.has_value() || dataset->hasRemote);
    const std::string name = name_.toStdString();
    const std::string description = description_.toStdString();
    const Fields opened = openedFields();
    const QString uuid = q(dataset->uuid);
    const KeptEdits::Fields changed = changedFields();
    // What the row holds that the server has not: the kept fields go with this save, another
    // program's unknown edit never does.
    const KeptRowState kept = keptRowState(*dataset);
    SaveOutcome outcome;

    // 1. The server: a dataset it does not know yet is created first, then updated. A create
    // that fails (also because the server has it already) still lets the update try.
    bool created = false;
    if (!onServer) {
        try {
            if (create)
                co_await datasets.gateway().createEmptyDataset(uuid);
            else
                co_await createOnServerFromRecord(datasets.gateway(), dataset);
            created = true;
        } catch (const CoroutineOwnerGone&) {
            throw;  // the gateway or the database went: nothing more of this save runs
        } catch (...) {
            outcome.serverRefusal = serverRefusal(std::current_exception());
            datasetLog().e(QStringLiteral("Error creating dataset: ") +
                           datasetFailureText(std::current_exception()));
        }
    }
    // Only what changed goes to the server: another window's or client's change to the
    // other fields since the editor opened stays. The form is compared with what it opened
    // with; a field kept locally, with the server's value, so that edit (shown, and saved by
    // the user) goes too. A dataset the server did not hold starts there as "New Dataset"
    // and nothing else.
    const Fields base = !onServer ? Fields{kNewDatasetName.toStdString(), {}, {}, {}}
                                  : sendBase(*dataset, opened);
    std::vector<Entry> savedAttributes(attributes.begin(), attributes.end());
    bool attributesMerged = false;
    std::vector<std::string> savedKeywords = keywords;
    if (onServer || created || !create) {
        try {
            const auto newName = changes::changed(base.name, name);
            const auto newDescription = changes::changed(base.description, description);
            const auto newKeywords = changes::changed(base.keywords, keywords);
            const auto keywordChanges =
                changes::diffByKey(base.keywords, keywords, [](const std::string& k) { return k; });
            const auto attributeChanges = changes::diffByKey(
                base.attributes, savedAttributes, [](const Entry& e) { return e.first; });
            // The server replaces the whole map and the whole list: the changed keys and
            // tags are laid over its record of now, so another writer's stay.
            std::optional<kc::DatasetRead> fresh;
            bool freshRead = false;
            if (onServer && (!attributeChanges.empty() || !keywordChanges.empty())) {
                fresh = co_await datasets.gateway().getDataset(uuid);
                freshRead = fresh.has_value();
            }
            if (!attributeChanges.empty()) {
                std::vector<Entry> current;
                if (onServer && !freshRead)
                    current = base.attributes;
                else if (freshRead && fresh->attributes())
                    current = fresh->attributes()->entries();
                savedAttributes = changes::applyOnto(current, attributeChanges,
                                                     [](const Entry& e) { return e.first; });
                attributesMerged = true;
            }
            if (newKeywords && !keywordChanges.empty()) {
                std::vector<std::string> current;
                if (onServer && !freshRead)
                    current = base.keywords;
                else if (freshRead)
                    current = fresh->keywords().toVector();
                savedKeywords = changes::applyOnto(current, keywordChanges,
                                                   [](const std::string& k) { return k; });
            }
            if (newName || newDescription || newKeywords || attributesMerged) {
                const kc::DatasetUpdate update = kc::DatasetUpdate::make([&](auto& b) {
                    if (newName) b.name(*newName);
                    if (newDescription) b.description(*newDescription);
                    if (newKeywords) b.keywords(wire::ListOf<std::string>(savedKeywords));
                    if (attributesMerged)
                        b.attributes(wire::MapOf<std::string>(savedAttributes));
                });
                co_await datasets.gateway().updateDataset(uuid, update);
            }
            outcome.serverWritten = true;
        } catch (const CoroutineOwnerGone&) {
            throw;  // the gateway or the database went: nothing more of this save runs
        } catch (...) {
            outcome.serverRefusal = serverRefusal(std::current_exception());
            datasetLog().e(QStringLiteral("Error saving changes: ") +
                           datasetFailureText(std::current_exception()));
        }
    }

    // What the server holds after the save: the fields this save did not touch may have been
    // changed by another writer since the editor opened, and the row marked synchronised
    // must not hold the editor's older copy of them. Without an answer, the editor's values.
    std::optional<kc::DatasetRead> saved;
    if (outcome.serverWritten && onServer && hasLocalRow) {
        const PollOrder::Ticket read = dataset->serverReads.begin();
        try {
            saved = co_await datasets.gateway().getDataset(uuid);
        } catch (const CoroutineOwnerGone&) {
            throw;  // the gateway or the database went: nothing more of this save runs
        } catch (...) {
            datasetLog().w(QStringLiteral("The saved dataset could not be read back: ") +
                           datasetFailureText(std::current_exception()));
        }
        // The view takes that record too, in the order of its reads: the row written below
        // is marked synchronised, and its later time alone does not make it the shown one.
        if (dataset->serverReads.answered(read) && saved) {
            dataset->remoteDataset = *saved;
            dataset->remerge(DatasetDB::OnEqualTimes::takeRemote);
        }
    }

    // 2. The local database: every field, in every case but a server-only dataset that the
    // server took. What the server did not take stays marked not synchronised, so it is
    // neither lost nor shown as done.
    const bool writeLocal = create || hasLocalRow || !outcome.serverWritten;
    if (!writeLocal) co_return outcome;
    // The fields that stay kept locally: those this save changed when the server did not
    // take it, or what an earlier edit left unsent (a ranking) when it did.
    KeptEdits::Fields stillKept;
    KeptEdits& marks = datasets.gateway().data().keptEdits;
    if (outcome.serverWritten) {
        // The whole attribute map went with the name, description and keywords.
        KeptEdits::Fields sent;
        sent.insert(KeptEdits::kName);
        sent.insert(KeptEdits::kDescription);
        sent.insert(KeptEdits::kKeywords);
        for (const std::string& field : marks.fields(dataset->uuid)) {
            // Marks that no longer count (the row was put on the server by another writer
            // since) go too; another program's unknown edit stays marked.
            const bool counts = field == KeptEdits::kUnknown ? kept.unknownEdit : kept.has(field);
            if (KeptEdits::attributeKey(field) || !counts) sent.insert(field);
        }
        stillKept = marks.settle(dataset->uuid, sent);
    } else if (!create) {
        beginLocalEdit(marks, *dataset, changed);
    }
    try {
        if (create) {
            EmptyDatasetArgs args;
            args.collected = dataset->collected;
            args.creator = dataset->creator;
            args.ranking = dataset->ranking;
            args.scopeUuid = dataset->scopeUuid;
            args.synchronized = outcome.serverWritten;
            args.uuid = dataset->uuid;
            co_await datasets.localDb().createEmptyDataset(args);
        } else if (!hasLocalRow) {
            if (!dataset->remoteDataset)
                throw std::runtime_error("the dataset has neither a local nor a server record");
            co_await addRemoteDataset(datasets.localDb(), *dataset->remoteDataset);
        }
        fenlow::DatasetsCompanion values;
        values.name = name;
        values.description = fenlow::OptText(description);
        values.keywords = outcome.serverWritten ? savedKeywords : keywords;
        // Never synchronised while a kept field or another program's edit is not on the server.
        values.synchronized = outcome.serverWritten && stillKept.empty() && !kept.unknownEdit;
        fenlow::AttrMap localAttributes = attributes;
        if (attributesMerged && outcome.serverWritten) {
            localAttributes = fenlow::AttrMap();
            for (const auto& [key, value] : savedAttributes) localAttributes.set(key, value);
        }
        std::optional<Fields> held;
        if (kept.unknownEdit && hasLocalRow) {
            // Beside another program's edit, the row keeps its values and takes only this
            // save's changes: which of its values are that edit is not known.
            const auto row = co_await datasets.localDb().getDatasetsLocalFromUuid(dataset->uuid);
            Fields form{name, description, keywords,
                        std::vector<Entry>(attributes.begin(), attributes.end())};
            held = withOwnChanges(row ? datasetFieldsOf(*row) : opened, opened, form);
        } else if (saved) {
            held = datasetFieldsOf(*saved);
        }
        if (held) {
            values.name = held->name;
            values.description = fenlow::OptText(held->description);
            values.keywords = held->keywords;
            localAttributes = fenlow::AttrMap();
            for (const auto& [key, value] : held->attributes) localAttributes.set(key, value);
        }
        co_await toFuture(datasets.localDb().datasetDao().updateDatasetAndAttributes(
            localAttributes, values, dataset->uuid));
        outcome.localWritten = true;
    } catch (const CoroutineOwnerGone&) {
        throw;  // the gateway or the database went: nothing more of this save runs
    } catch (...) {
        datasetLog().e(QStringLiteral("Error saving changes locally: ") +
                       datasetFailureText(std::current_exception()));
    }
    co_return outcome;
}

}  // namespace vardelo
