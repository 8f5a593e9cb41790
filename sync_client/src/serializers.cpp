// The sync client's record codec and its four registries.
#include "sync_client/serializers.hpp"

#include <deque>
#include <memory>
#include <utility>

#include <nlohmann/json.hpp>

#include "sync_client/records.hpp"

namespace sync_client {

using json = nlohmann::ordered_json;

namespace {

// How a field (or an any-of alternative) holds JSON: not at all, as one JSON value, as a
// list of JSON values or as a map from text to JSON values. Inside lists and maps a JSON
// null is an entry like any other.
enum class JsonShape { None, Value, List, Map };

// Names the JSON type of a value for error messages, without quoting the value itself.
std::string describe(const json& j) {
    // The test for a real number must come before the general one, because is_number is true for
    // both: 1.5 gives "a real number", while 1 falls through to "an integer".
    if (j.is_number_float()) return "a real number";
    if (j.is_number()) return "an integer";
    if (j.is_string()) return "a text";
    if (j.is_boolean()) return "a boolean";
    if (j.is_array()) return "an array";
    if (j.is_object()) return "an object";
    return "null";
}

// Keeps arbitrary JSON inside the typed value model by storing it as JSON text, whole, per list
// element or per map entry. The type serves only to name the target in the error when decoding
// fails.
wire::Value decodeJsonShape(const json& j, JsonShape shape, const wire::Type& type) {
    try {
        switch (shape) {
            case JsonShape::None:
                break;
            case JsonShape::Value:
                // The whole value becomes one text, so the string abc is stored with its quotes
                // and the object {"a":1} as those seven characters.
                return wire::Value::text(jsonText(j));
            case JsonShape::List: {
                if (!j.is_array()) throw wire::TypeError("Expected an array, got " + describe(j));
                std::vector<wire::Value> items;
                items.reserve(j.size());
                // Each element gets a text of its own: [1,"a",null] becomes the three texts 1, "a"
                // with its quotes, and null.
                for (const json& e : j) items.push_back(wire::Value::text(jsonText(e)));
                return wire::Value(wire::List(wire::Type::text(), std::move(items)));
            }
            case JsonShape::Map: {
                if (!j.is_object()) throw wire::TypeError("Expected an object, got " + describe(j));
                std::vector<std::pair<std::string, wire::Value>> entries;
                for (auto it = j.begin(); it != j.end(); ++it)
                    entries.emplace_back(it.key(), wire::Value::text(jsonText(*it)));
                return wire::Value(wire::Map(wire::Type::text(), std::move(entries)));
            }
        }
    } catch (const wire::DecodeFailure& e) {
        throw wire::DeserializationError(type.name(), e.what());
    }
    // Reached only for JsonShape::None, which callers handle themselves before coming here. Being
    // a StateError, it also passes through decodeAnyOf instead of counting as an alternative that
    // does not fit.
    throw wire::StateError("No JSON shape");
}

// Reverses decodeJsonShape by parsing each stored text again, so the output contains real JSON and
// not strings with JSON inside. A text that does not parse makes parseJsonText throw, and nothing
// is written for the record.
json encodeJsonShape(const wire::Value& v, JsonShape shape) {
    switch (shape) {
        case JsonShape::None:
            break;
        case JsonShape::Value:
            return parseJsonText(v.asText());
        case JsonShape::List: {
            json out = json::array();
            for (const wire::Value& item : v.asList().items()) out.push_back(parseJsonText(item.asText()));
            return out;
        }
        case JsonShape::Map: {
            json out = json::object();
            // Assigning by key keeps the order of the map's entries in the output.
            for (const auto& [key, item] : v.asMap().entries()) out[key] = parseJsonText(item.asText());
            return out;
        }
    }
    throw wire::StateError("No JSON shape");
}

// A record codec after the agent's conventions (see serializers.hpp).
class SyncRecordCodec final : public wire::Codec {
  public:
    // The codec holds the kind by reference, so the kind must outlive it. The shapes are matched
    // by position: fieldShapes to the fields of the kind, anyOfShapes to the alternatives of its
    // any-of type.
    SyncRecordCodec(const wire::RecordKind& kind, std::vector<JsonShape> fieldShapes,
                    std::vector<JsonShape> anyOfShapes)
        : kind_(kind), fieldShapes_(std::move(fieldShapes)), anyOfShapes_(std::move(anyOfShapes)) {
        // Pads the list to exactly one shape per field, which lets encode and store index it by
        // field position without a bounds check.
        fieldShapes_.resize(kind.fields().size(), JsonShape::None);
    }

    const std::string& wireName() const override { return kind_.name(); }

    // Writes a record in one of three forms: the bare alternative for an any-of wrapper, an object
    // when the registry has the JSON plugin, or otherwise a flat array of keys and values. With
    // fields a=1 and b=2 the last two are {"a":1,"b":2} and ["a",1,"b",2].
    json encode(const wire::Serializers& s, const wire::Value& v, const wire::Type& t) const override {
        // Kinds are compared by address, not by name, so a record is accepted only if it was built
        // from the very kind object this codec holds. The first test also guards asRecord from
        // being called on a value that is not a record.
        if (v.kind() != wire::Value::Kind::Record || &v.asRecord().wireKind() != &kind_)
            throw wire::TypeError("Cannot encode a value of another kind as " + t.name());
        const wire::Record& r = v.asRecord();
        const auto& fields = kind_.fields();
        // A wrapper has no JSON level of its own; its field 0 is written in its place.
        if (kind_.form() == wire::RecordKind::Form::BareAnyOf) return encodeAnyOf(s, r.field(0));
        json out = s.hasJsonPlugin() ? json::object() : json::array();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const wire::Value& fv = r.field(i);
            // An unset field is left out entirely, key included, unless its declaration says that
            // it is always written.
            if (!fv.isSet() && !fields[i].alwaysWritten()) continue;
            // An unset value goes to the registry even when the field has a JSON shape, because
            // encodeJsonShape would try to read a text, list or map from it.
            json encoded = !fv.isSet() || fieldShapes_[i] == JsonShape::None
                               ? s.encode(fv, fields[i].type)
                               : encodeJsonShape(fv, fieldShapes_[i]);
            if (s.hasJsonPlugin()) {
                out[fields[i].jsonKey] = std::move(encoded);
            } else {
                // Key first, then value: decode takes even positions as keys and the following odd
                // ones as values.
                out.push_back(fields[i].jsonKey);
                out.push_back(std::move(encoded));
            }
        }
        return out;
    }

    // Reads the forms that encode writes. Each known key fills a slot of a fresh builder, and the
    // record is built once all input has been seen, so the order of the keys does not matter.
    wire::Value decode(const wire::Serializers& s, const json& j, const wire::Type&) const override {
        std::unique_ptr<wire::Builder> b = kind_.newBuilder();
        if (kind_.form() == wire::RecordKind::Form::BareAnyOf) {
            // The wrapper takes the whole JSON value as its field 0. This path does not go through
            // store, so a JSON null is offered to the alternatives like any other value.
            b->setSlot(0, decodeAnyOf(s, j, kind_.fields()[0].type));
            return wire::Value(b->buildRecord());
        }
        if (s.hasJsonPlugin()) {
            if (!j.is_object()) throw wire::TypeError("Expected a JSON object, got " + describe(j));
            for (auto it = j.begin(); it != j.end(); ++it) store(s, *b, it.key(), *it);
        } else {
            // The count must be even, since the loop below reads j[i + 1] for each key. An empty
            // array passes and leaves the builder as it was created.
            if (!j.is_array() || j.size() % 2 != 0)
                throw wire::TypeError("Expected an array of keys and values, got " + describe(j));
            for (std::size_t i = 0; i < j.size(); i += 2) {
                if (!j[i].is_string()) throw wire::TypeError("Expected a text key, got " + describe(j[i]));
                store(s, *b, j[i].get_ref<const std::string&>(), j[i + 1]);
            }
        }
        return wire::Value(b->buildRecord());
    }

  private:
    // Puts one JSON member into its slot. Both input forms of decode end here, so the rules for
    // unknown keys and for null are the same with and without the JSON plugin.
    void store(const wire::Serializers& s, wire::Builder& b, const std::string& key, const json& value) const {
        auto idx = kind_.indexOfKey(key);
        if (!idx) return;  // keys the record does not declare are ignored
        const wire::FieldDecl& f = kind_.fields()[*idx];
        if (value.is_null()) {
            // A nullable field keeps what it held (its default or nothing); any other
            // field fails, default or not.
            if (f.nullable()) return;
            throw wire::DeserializationError(
                f.type.nullable(false).name(), "Expected " + f.type.nullable(false).name() + ", got null");
        }
        const JsonShape shape = fieldShapes_[*idx];
        // Fields without a JSON shape go back through the registry by their declared type, which
        // is how nested records, enums and collections are read.
        b.setSlot(*idx, shape == JsonShape::None ? s.decode(value, f.type) : decodeJsonShape(value, shape, f.type));
    }

    // Offers the JSON to the alternatives in order and keeps every one that can read it, together
    // with its position. If alternatives 0 and 2 succeed and 1 throws, the result holds positions
    // 0 and 2.
    wire::Value decodeAnyOf(const wire::Serializers& s, const json& j, const wire::Type& t) const {
        const auto& kinds = t.params();
        std::vector<std::pair<int, wire::Value>> held;
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            // Most wrappers are registered without any shapes, so a position past the end of the
            // list counts as None.
            const JsonShape shape = i < anyOfShapes_.size() ? anyOfShapes_[i] : JsonShape::None;
            try {
                wire::Value v = shape == JsonShape::None ? s.decode(j, kinds[i]) : decodeJsonShape(j, shape, kinds[i]);
                if (v.isSet()) held.emplace_back(static_cast<int>(i), std::move(v));
            } catch (const wire::StateError&) {
                // Handlers are tried in order, so this one has to stay ahead of the general one
                // below, which swallows what it catches.
                throw;  // a registry without a codec is a fault, not a kind that does not fit
            } catch (const wire::Error&) {
                // this kind does not read the value
            }
        }
        // An any-of value is never returned empty from here. encodeAnyOf depends on at least one
        // held alternative, because it takes the first written one.
        if (held.empty())
            throw wire::UnsupportedOperation("failed to deserialize to any of the provided types: " +
                                             t.nullable(false).name());
        return wire::Value(wire::AnyOf(t.nullable(false), std::move(held)));
    }

    // Every kept alternative written as its own kind; objects merge in position order (a
    // later alternative's key stands), anything else writes the first alternative.
    json encodeAnyOf(const wire::Serializers& s, const wire::Value& v) const {
        const wire::AnyOf& a = v.asAnyOf();
        std::vector<json> written;
        for (const auto& [position, value] : a.held()) {
            const auto p = static_cast<std::size_t>(position);
            const JsonShape shape = p < anyOfShapes_.size() ? anyOfShapes_[p] : JsonShape::None;
            written.push_back(shape == JsonShape::None ? s.encode(value, a.kinds().at(p))
                                                       : encodeJsonShape(value, shape));
        }
        // Merging needs at least two results, all of them objects: {"a":1,"b":2} and {"b":3}
        // become {"a":1,"b":3}. A single result is returned unchanged, and one non-object among
        // several makes the first result stand for all.
        bool allObjects = written.size() > 1;
        for (const json& w : written) allObjects = allObjects && w.is_object();
        if (!allObjects) return written.front();
        json merged = json::object();
        for (const json& w : written)
            for (auto it = w.begin(); it != w.end(); ++it) merged[it.key()] = *it;
        return merged;
    }

    const wire::RecordKind& kind_;
    std::vector<JsonShape> fieldShapes_;
    std::vector<JsonShape> anyOfShapes_;
};

// Assigns a JSON shape to one field, found by its member name and not by its JSON key.
struct FieldShape {
    const char* member;
    JsonShape shape;
};

// Owns the codecs and the base registry built from them. Everything is filled in by the
// constructor, and the only instance is the constant one in registry().
struct Registry {
    // A deque leaves its elements in place when more are appended, so a codec already handed to
    // base.add keeps its address. A vector would move them as it grows.
    std::deque<SyncRecordCodec> codecs;
    wire::Serializers base;
    // The enum and record types in the order of registration, without the collection types;
    // kindTypes hands this list out.
    std::vector<wire::Type> types;

    // Registers one record type: works out the shape of each field, creates the codec, then adds
    // kind, codec and type. Without arguments, all fields are read and written by their declared
    // types.
    template <class R>
    void record(std::initializer_list<FieldShape> jsonFields = {}, std::vector<JsonShape> anyOfShapes = {}) {
        const wire::RecordKind& kind = R::recordKind();
        std::vector<JsonShape> shapes(kind.fields().size(), JsonShape::None);
        for (const FieldShape& f : jsonFields) {
            auto idx = kind.indexOfMember(f.member);
            // A misspelt member name stops the building of the registry here; otherwise the field
            // would silently be treated as having no JSON shape.
            if (!idx) throw wire::StateError(kind.name() + " has no field " + f.member);
            shapes[*idx] = f.shape;
        }
        codecs.emplace_back(kind, std::move(shapes), std::move(anyOfShapes));
        base.addRecord(kind);       // the builder factories of its list and map fields
        base.add(codecs.back());    // and the agent's codec in place of the stock one
        types.push_back(wire::ValueTraits<R>::type());
    }

    template <class E>
    void enumeration() {
        base.addEnum(wire::enumKind<E>());
        types.push_back(wire::ValueTraits<E>::type());
    }

    template <class T>
    static wire::Type type() {
        return wire::ValueTraits<T>::type();
    }

    // Registers every kind once. The number rule is changed first, so all that follows is added to
    // the registry that is kept.
    Registry() {
        // The agent writes plain JSON numbers; "NaN", "INF" and "-INF" are a Kaplet rule.
        base = base.withoutNumberTexts();
        enumeration<TaskEntryTypeEnum>();
        enumeration<ErrorEntryTypeEnum>();
        enumeration<LogEntryTypeEnum>();
        record<DatasetSyncRecordDataLogsInner>();
        record<TaskEntry>();
        record<ErrorEntry>();
        record<LogEntry>();
        enumeration<ServiceStatus>();
        enumeration<SyncAgentStatus>();
        enumeration<LogService>();
        record<SyncStatusReadV1>();
        record<SyncStatusErrors>();
        record<SyncStatusErrorUpdate>();
        record<BodyReportSyncAgentApiV1SyncAgentReportErrorPost>();
        enumeration<FileStatus>();
        enumeration<DataConvertorTypeEnum>();
        record<ContentAwareChecksum>();
        record<DataConvertor>();
        record<FileUploadInfo>();
        record<DatasetSyncRecordData>();
        enumeration<SyncItemStatus>();
        enumeration<SyncItemSortKey>();
        enumeration<OrderDirection>();
        record<SyncItemReadSummaryV1>();
        record<SyncItemReadV1>();
        record<BodyReportSyncItemApiV1SyncItemsSyncItemIdReportErrorPost>();
        record<ValidationErrorLocInner>();
        // These two fields can hold any JSON at all, so each is carried as one JSON text.
        record<ValidationError>({{"input", JsonShape::Value}, {"ctx", JsonShape::Value}});
        record<HTTPValidationError>();
        record<Kapleterror>();
        enumeration<ConnectorParameteType>();
        enumeration<ScopeRequirement>();
        // The shapes are given by alternative, so the first argument, for fields, is empty. Only
        // position 1 is a list of arbitrary JSON values; the other three are read by their types.
        record<ModelDefault>({}, {JsonShape::None, JsonShape::List, JsonShape::None, JsonShape::None});
        record<ConnectorParameterInfo>();
        record<ConnectorDefinition>();
        record<ConnectorRead>();
        record<ConverterRead>();
        enumeration<SyncSourceStatus>();
        record<SyncSourceError>();
        record<SyncSourceErrorUpdate>();
        record<SyncSourceScopeMappingRead>();
        record<SyncSourceScopeMappingCreate>();
        record<SyncSourceScopeMappingUpdate>();
        // The configuration is an object with free keys, and each value is kept as its own JSON
        // text: {"depth":3} becomes the entry depth with the text 3.
        record<SyncSourceReadV1>({{"configData", JsonShape::Map}});
        record<SyncSourceCreateV1>({{"configData", JsonShape::Map}});
        record<SyncSourceUpdateV1>({{"configData", JsonShape::Map}});
        record<APITokenReadLocal>();
        record<APITokenCreateRequest>();
        record<APITokenCreateResponse>();
        record<APITokenCheckResponse>();
        // Collection types that records hold.
        base.addBuilderFactory(type<wire::ListOf<ValidationError>>());
        base.addBuilderFactory(type<wire::ListOf<ValidationErrorLocInner>>());
        base.addBuilderFactory(type<wire::ListOf<DatasetSyncRecordDataLogsInner>>());
        base.addBuilderFactory(type<wire::ListOf<ConnectorParameterInfo>>());
        base.addBuilderFactory(type<wire::ListOf<SyncSourceScopeMappingRead>>());
        base.addBuilderFactory(type<wire::MapOf<wire::ListOf<FileUploadInfo>>>());
        base.addBuilderFactory(type<wire::MapOf<Json>>());
        base.addBuilderFactory(type<wire::ListOf<Json>>());
    }
};

// Built on first use. If the constructor throws, the static stays uninitialised and the next call
// tries again.
const Registry& registry() {
    static const Registry r;
    return r;
}

}  // namespace

const wire::Serializers& baseSerializers() { return registry().base; }

// Extends a copy of the base registry, so baseSerializers() itself stays unchanged. The base is
// built while this static is being initialised, and is therefore destroyed after it at exit.
const wire::Serializers& serializers() {
    static const wire::Serializers s = [] {
        wire::Serializers out = baseSerializers();
        // Lists that answers are.
        out.addBuilderFactory(Registry::type<wire::ListOf<SyncStatusErrors>>());
        out.addBuilderFactory(Registry::type<wire::ListOf<SyncItemReadSummaryV1>>());
        out.addBuilderFactory(Registry::type<wire::ListOf<std::string>>());
        out.addBuilderFactory(Registry::type<wire::ListOf<ConnectorRead>>());
        out.addBuilderFactory(Registry::type<wire::ListOf<ConverterRead>>());
        out.addBuilderFactory(Registry::type<wire::ListOf<APITokenReadLocal>>());
        out.addBuilderFactory(Registry::type<wire::ListOf<SyncSourceReadV1>>());
        out.addBuilderFactory(Registry::type<wire::ListOf<ConnectorDefinition>>());
        out.addBuilderFactory(Registry::type<wire::ListOf<SyncSourceError>>());
        // The date and ISO-8601 date-time codecs (the engine's one implementation of
        // both); any-of and one-of values are read by the registry itself.
        out.add(wire::dateSerializer());
        out.add(wire::iso8601DateTimeSerializer());
        return out;
    }();
    return s;
}

// The same codecs with the JSON plugin switched on, which makes SyncRecordCodec use objects where
// serializers() gives flat arrays of keys and values.
const wire::Serializers& standardSerializers() {
    static const wire::Serializers s = serializers().withJsonPlugin();
    return s;
}

// The registry that SyncMgr gives to its clients. It starts from the plugin version, so records
// travel as JSON objects.
const wire::Serializers& customSerializers() {
    static const wire::Serializers s = [] {
        wire::Serializers out = standardSerializers();
        out.addBuilderFactory(Registry::type<wire::ListOf<FileUploadInfo>>());
        out.addBuilderFactory(Registry::type<wire::MapOf<wire::ListOf<FileUploadInfo>>>());
        out.addBuilderFactory(Registry::type<wire::ListOf<DatasetSyncRecordDataLogsInner>>());
        return out;
    }();
    return s;
}

const std::vector<wire::Type>& kindTypes() { return registry().types; }

}  // namespace sync_client
