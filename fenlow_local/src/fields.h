/*
 * Turns a record into a series of calls on a visitor, so that code working on fields need not name
 * them for each type. forEachField picks the FieldList for the record type at compile time, and
 * its visit calls the visitor once per field with the text name, the column name, a reference to
 * the member and, for some fields, a tag. Records are passed by reference, so a visitor can fill a
 * non-const one as well as read it.
 */
#pragma once
// The fields of every row record, listed once: JSON and text name, column name, member,
// and tags for the fields stored or shown in a form of their own. A companion has the same
// member names as its row, so it is visited by the same list (plus "rowid" where it has one).

#include <type_traits>

#include "fenlow/records.h"

namespace fenlow::detail {

struct Uuid {};    // stored through the UUID converter
struct Secret {};  // shown as "<redacted>" in text forms

// With no tags the fold over || is false, so a visitor can ask about a tag on untagged fields too.
template <class Tag, class... Tags>
constexpr bool hasTag = (std::is_same_v<Tag, Tags> || ...);

// Declared without a body, so visiting a type that has no list fails to compile.
template <class Kind>
struct FieldList;

// Visits the fields of a row or a companion, const or not, in column order.
template <class R, class V>
void forEachField(R& r, V&& v) {
  // Const is removed only to find the list; r keeps it, so members of a const record arrive const.
  // The visitor is passed on as an lvalue, so one object receives all the calls and can carry
  // state such as a separator or an index.
  FieldList<std::remove_const_t<R>>::visit(r, v);
}

// The order of the calls is part of the contract, since a visitor may count positions. A new field
// belongs at the place of its column.
template <>
struct FieldList<Dataset> {
  template <class R, class V>
  static void visit(R& r, V&& v) {
    v("id", "id", r.id);
    // The tag is a fourth argument, so a visitor has to accept calls with three and with four.
    v("uuid", "uuid", r.uuid, Uuid{});
    // The two names are independent: the first is for JSON and text, the second has to match the
    // column. Changing one does not change the other.
    v("altUid", "alt_uid", r.altUid);
    v("collected", "collected", r.collected);
    v("created", "created", r.created);
    v("modified", "modified", r.modified);
    v("name", "name", r.name);
    v("scopeId", "scope_id", r.scopeId);
    v("creator", "creator", r.creator);
    v("description", "description", r.description);
    v("keywords", "keywords", r.keywords);
    v("searchHelper", "search_helper", r.searchHelper);
    v("ranking", "ranking", r.ranking);
    v("synchronized", "synchronized", r.synchronized);
  }
};

// Five of these fields end in names that also occur in Dataset's list, but at other positions, so
// an index taken from one list must not be used with the other.
template <>
struct FieldList<File> {
  template <class R, class V>
  static void visit(R& r, V&& v) {
    v("id", "id", r.id);
    v("name", "name", r.name);
    v("filename", "filename", r.filename);
    v("fileGenerator", "file_generator", r.fileGenerator);
    v("uuid", "uuid", r.uuid, Uuid{});
    v("versionId", "version_id", r.versionId);
    v("creator", "creator", r.creator);
    v("type", "type", r.type);
    v("scopeId", "scope_id", r.scopeId);
    v("datasetId", "dataset_id", r.datasetId);
    v("collected", "collected", r.collected);
    v("created", "created", r.created);
    v("modified", "modified", r.modified);
    v("etag", "etag", r.etag);
    v("size", "size", r.size);
    v("status", "status", r.status);
    v("localPath", "local_path", r.localPath);
    // The S3 fields keep their capital letter in both names, unlike the other columns.
    v("S3Link", "S3_link", r.S3Link);
    v("S3Validity", "S3_validity", r.S3Validity);
    v("lastAccessed", "last_accessed", r.lastAccessed);
    v("synchronized", "synchronized", r.synchronized);
    v("ranking", "ranking", r.ranking);
  }
};

template <>
struct FieldList<Scope> {
  template <class R, class V>
  static void visit(R& r, V&& v) {
    v("id", "id", r.id);
    v("uuid", "uuid", r.uuid, Uuid{});
    v("created", "created", r.created);
    v("modified", "modified", r.modified);
    v("name", "name", r.name);
    v("description", "description", r.description);
    v("archived", "archived", r.archived);
    v("schemaId", "schema_id", r.schemaId);
  }
};

// findPair in dataset_did_dao.cpp writes id, scope_id, key and value into its own SQL, so a column
// renamed here must be renamed there too.
template <>
struct FieldList<DatasetAttr> {
  template <class R, class V>
  static void visit(R& r, V&& v) {
    v("id", "id", r.id);
    v("key", "key", r.key);
    v("value", "value", r.value);
    v("scopeId", "scope_id", r.scopeId);
  }
};

// The link row has no id of its own, only the two ids it joins.
template <>
struct FieldList<DsAttrLink> {
  template <class R, class V>
  static void visit(R& r, V&& v) {
    v("datasetId", "dataset_id", r.datasetId);
    v("datasetAttrId", "dataset_attr_id", r.datasetAttrId);
  }
};

// addAlembicVersionNumber fills this single column through the companion.
template <>
struct FieldList<AlembicVersion> {
  template <class R, class V>
  static void visit(R& r, V&& v) {
    v("versionNum", "version_num", r.versionNum);
  }
};

template <>
struct FieldList<UserSettingsData> {
  template <class R, class V>
  static void visit(R& r, V&& v) {
    v("id", "id", r.id);
    v("userSub", "user_sub", r.userSub);
    v("serverUrl", "server_url", r.serverUrl);
    v("openIdConfig", "open_id_config", r.openIdConfig);
    v("clientId", "client_id", r.clientId);
    // The tag hides nothing by itself; a visitor that produces text has to test for it with
    // hasTag. Any new field holding a credential needs the same tag.
    v("token", "token", r.token, Secret{});
    v("apiToken", "api_token", r.apiToken, Secret{});
    v("currentScope", "current_scope", r.currentScope);
    v("defaultAttributes", "default_attributes", r.defaultAttributes);
  }
};

// Here the dates follow the description, while in Scope they come before the name.
template <>
struct FieldList<Schema> {
  template <class R, class V>
  static void visit(R& r, V&& v) {
    v("id", "id", r.id);
    v("uuid", "uuid", r.uuid, Uuid{});
    v("name", "name", r.name);
    v("description", "description", r.description);
    v("created", "created", r.created);
    v("modified", "modified", r.modified);
    v("schema", "schema", r.schema);
  }
};

template <>
struct FieldList<User> {
  template <class R, class V>
  static void visit(R& r, V&& v) {
    v("id", "id", r.id);
    v("username", "username", r.username);
    v("firstname", "firstname", r.firstname);
    v("lastname", "lastname", r.lastname);
    v("email", "email", r.email);
    v("created", "created", r.created);
    v("modified", "modified", r.modified);
    v("active", "active", r.active);
    v("disableOn", "disable_on", r.disableOn);
    v("userType", "user_type", r.userType);
  }
};

template <>
struct FieldList<Token> {
  template <class R, class V>
  static void visit(R& r, V&& v) {
    v("sessionId", "session_id", r.sessionId);
    v("tokenId", "token_id", r.tokenId);
    v("userId", "user_id", r.userId);
  }
};

// This column is called scope, whereas the dataset, file and attribute tables use scope_id.
template <>
struct FieldList<ScopeUserLink> {
  template <class R, class V>
  static void visit(R& r, V&& v) {
    v("scope", "scope", r.scope);
    v("userId", "user_id", r.userId);
  }
};

// No field here carries a tag, so the visitor gets three arguments throughout.
template <>
struct FieldList<SyncSource> {
  template <class R, class V>
  static void visit(R& r, V&& v) {
    v("id", "id", r.id);
    v("name", "name", r.name);
    v("type", "type", r.type);
    v("status", "status", r.status);
    v("itemsSynchronized", "items_synchronized", r.itemsSynchronized);
    v("itemsTotal", "items_total", r.itemsTotal);
    v("lastUpdate", "last_update", r.lastUpdate);
    v("configData", "config_data", r.configData);
  }
};

template <>
struct FieldList<CoreToolsSyncData> {
  template <class R, class V>
  static void visit(R& r, V&& v) {
    v("id", "id", r.id);
    v("databaseId", "database_id", r.databaseId);
    v("coreToolsId", "core_tools_id", r.coreToolsId);
    v("collected", "collected", r.collected);
  }
};

template <>
struct FieldList<TessmoorAppRegisterData> {
  template <class R, class V>
  static void visit(R& r, V&& v) {
    v("id", "id", r.id);
    v("type", "type", r.type);
    v("version", "version", r.version);
    v("location", "location", r.location);
    v("lastSession", "last_session", r.lastSession);
  }
};

// The inherited visit works because it is a template that uses only member names. A field added to
// a row's list must therefore exist in its companion as well, or visiting the companion stops
// compiling.
template <>
struct FieldList<DatasetsCompanion> : FieldList<Dataset> {};
template <>
struct FieldList<FilesCompanion> : FieldList<File> {};
template <>
struct FieldList<ScopesCompanion> : FieldList<Scope> {};
template <>
struct FieldList<DatasetAttrsCompanion> : FieldList<DatasetAttr> {};
template <>
struct FieldList<UserSettingsTableCompanion> : FieldList<UserSettingsData> {};

// Has an extra member, so it calls the row's visit and then adds rowid. Coming last, rowid leaves
// the positions of the row's own fields unchanged.
template <>
struct FieldList<DsAttrLinksCompanion> {
  template <class R, class V>
  static void visit(R& c, V&& v) {
    FieldList<DsAttrLink>::visit(c, v);
    v("rowid", "rowid", c.rowid);
  }
};
// Built the same way: versionNum comes first, then rowid.
template <>
struct FieldList<AlembicVersionsCompanion> {
  template <class R, class V>
  static void visit(R& c, V&& v) {
    FieldList<AlembicVersion>::visit(c, v);
    v("rowid", "rowid", c.rowid);
  }
};

}  // namespace fenlow::detail
