#include "fenlow/records.h"

#include <nlohmann/json.hpp>

#include <functional>

#include "text_form.h"

namespace fenlow {

using detail::TextForm;

namespace {

// ---- JSON values ----
Json j(std::int64_t v) { return v; }
Json j(bool v) { return v; }
Json j(const std::string& v) { return v; }
Json j(DateTime v) { return millisecondsSinceEpoch(v); }
Json j(LocalFileType v) { return std::string(enumName(v)); }
Json j(LocalFileStatus v) { return std::string(enumName(v)); }
Json j(ProcTypes v) { return std::string(enumName(v)); }
Json j(const std::vector<std::string>& v) { return Json(v); }
template <class T>
Json j(const std::optional<T>& v) {
  return v ? j(*v) : Json(nullptr);
}

// ---- hashing ----
std::size_t hv(std::int64_t v) { return std::hash<std::int64_t>{}(v); }
std::size_t hv(bool v) { return std::hash<bool>{}(v); }
std::size_t hv(const std::string& v) { return std::hash<std::string>{}(v); }
std::size_t hv(DateTime v) { return std::hash<std::int64_t>{}(v.time_since_epoch().count()); }
std::size_t hv(LocalFileType v) { return std::size_t(v); }
std::size_t hv(LocalFileStatus v) { return std::size_t(v); }
std::size_t hv(ProcTypes v) { return std::size_t(v); }
std::size_t hv(const std::vector<std::string>& v) {
  std::size_t h = v.size();
  for (const auto& s : v) h = h * 31 + hv(s);
  return h;
}
template <class T>
std::size_t hv(const std::optional<T>& v) {
  return v ? hv(*v) * 7 + 1 : 0;
}
template <class... A>
std::size_t combine(const A&... a) {
  std::size_t h = 17;
  ((h = h * 1000003u ^ hv(a)), ...);
  return h;
}

// ---- stored forms ----
SqlValue sv(std::int64_t v) { return v; }
SqlValue sv(bool v) { return std::int64_t(v ? 1 : 0); }
SqlValue sv(const std::string& v) { return v; }
SqlValue sv(DateTime v) { return SqlAlchemyCompatibleDateTime::toSql(v); }
SqlValue sv(LocalFileType v) { return std::string(enumName(v)); }
SqlValue sv(LocalFileStatus v) { return std::string(enumName(v)); }
template <class T>
SqlValue sv(const std::optional<T>& v) {
  return v ? sv(*v) : SqlValue(nullptr);
}

template <class T>
void col(ColumnValues& out, const char* name, const Value<T>& slot) {
  if (slot.present()) out.emplace_back(name, sv(slot.value()));
}
void uuidCol(ColumnValues& out, const char* name, const Value<std::string>& slot) {
  if (slot.present()) out.emplace_back(name, UUIDTypeConverter::toSql(slot.value()));
}

template <class T>
Value<T> slot(const T& v) {
  return Value<T>(v);
}
// A null field becomes an absent slot.
template <class T>
Value<std::optional<T>> nslot(const std::optional<T>& v) {
  return v ? Value<std::optional<T>>(v) : Value<std::optional<T>>();
}

}  // namespace

// ---- Dataset ----
DatasetsCompanion Dataset::toCompanion() const {
  return DatasetsCompanion{slot(id),      slot(uuid),     nslot(altUid),   slot(collected), slot(created),
                           slot(modified), slot(name),    slot(scopeId),   slot(creator),   nslot(description),
                           slot(keywords), slot(searchHelper), slot(ranking), slot(synchronized)};
}
Json Dataset::toJson() const {
  Json o = Json::object();
  o["id"] = j(id);
  o["uuid"] = j(uuid);
  o["altUid"] = j(altUid);
  o["collected"] = j(collected);
  o["created"] = j(created);
  o["modified"] = j(modified);
  o["name"] = j(name);
  o["scopeId"] = j(scopeId);
  o["creator"] = j(creator);
  o["description"] = j(description);
  o["keywords"] = j(keywords);
  o["searchHelper"] = j(searchHelper);
  o["ranking"] = j(ranking);
  o["synchronized"] = j(synchronized);
  return o;
}
std::string Dataset::toString() const {
  return TextForm("Dataset")
      .f("id", id).f("uuid", uuid).f("altUid", altUid).f("collected", collected).f("created", created)
      .f("modified", modified).f("name", name).f("scopeId", scopeId).f("creator", creator)
      .f("description", description).f("keywords", keywords).f("searchHelper", searchHelper)
      .f("ranking", ranking).f("synchronized", synchronized).str();
}
std::size_t Dataset::hashCode() const {
  return combine(id, uuid, altUid, collected, created, modified, name, scopeId, creator, description, keywords,
                 searchHelper, ranking, synchronized);
}
ColumnValues DatasetsCompanion::toColumns() const {
  ColumnValues c;
  col(c, "id", id);
  uuidCol(c, "uuid", uuid);
  col(c, "alt_uid", altUid);
  col(c, "collected", collected);
  col(c, "created", created);
  col(c, "modified", modified);
  col(c, "name", name);
  col(c, "scope_id", scopeId);
  col(c, "creator", creator);
  col(c, "description", description);
  if (keywords.present()) c.emplace_back("keywords", StringListConverter::toSql(keywords.value()));
  col(c, "search_helper", searchHelper);
  col(c, "ranking", ranking);
  col(c, "synchronized", synchronized);
  return c;
}
std::string DatasetsCompanion::toString() const {
  return TextForm(kName)
      .f("id", id).f("uuid", uuid).f("altUid", altUid).f("collected", collected).f("created", created)
      .f("modified", modified).f("name", name).f("scopeId", scopeId).f("creator", creator)
      .f("description", description).f("keywords", keywords).f("searchHelper", searchHelper)
      .f("ranking", ranking).f("synchronized", synchronized).str();
}

// ---- File ----
FilesCompanion File::toCompanion() const {
  return FilesCompanion{slot(id),         slot(name),         slot(filename),  nslot(fileGenerator),
                        slot(uuid),       slot(versionId),    slot(creator),   slot(type),
                        slot(scopeId),    slot(datasetId),    slot(collected), slot(created),
                        slot(modified),   nslot(etag),        slot(size),      slot(status),
                        nslot(localPath), nslot(S3Link),      nslot(S3Validity), nslot(lastAccessed),
                        slot(synchronized), slot(ranking)};
}
Json File::toJson() const {
  Json o = Json::object();
  o["id"] = j(id);
  o["name"] = j(name);
  o["filename"] = j(filename);
  o["fileGenerator"] = j(fileGenerator);
  o["uuid"] = j(uuid);
  o["versionId"] = j(versionId);
  o["creator"] = j(creator);
  o["type"] = j(type);
  o["scopeId"] = j(scopeId);
  o["datasetId"] = j(datasetId);
  o["collected"] = j(collected);
  o["created"] = j(created);
  o["modified"] = j(modified);
  o["etag"] = j(etag);
  o["size"] = j(size);
  o["status"] = j(status);
  o["localPath"] = j(localPath);
  o["S3Link"] = j(S3Link);
  o["S3Validity"] = j(S3Validity);
  o["lastAccessed"] = j(lastAccessed);
  o["synchronized"] = j(synchronized);
  o["ranking"] = j(ranking);
  return o;
}
std::string File::toString() const {
  return TextForm("File")
      .f("id", id).f("name", name).f("filename", filename).f("fileGenerator", fileGenerator).f("uuid", uuid)
      .f("versionId", versionId).f("creator", creator).f("type", type).f("scopeId", scopeId)
      .f("datasetId", datasetId).f("collected", collected).f("created", created).f("modified", modified)
      .f("etag", etag).f("size", size).f("status", status).f("localPath", localPath).f("S3Link", S3Link)
      .f("S3Validity", S3Validity).f("lastAccessed", lastAccessed).f("synchronized", synchronized)
      .f("ranking", ranking).str();
}
std::size_t File::hashCode() const {
  return combine(id, name, filename, fileGenerator, uuid, versionId, creator, type, scopeId, datasetId, collected,
                 created, modified, etag, size, status, localPath, S3Link, S3Validity, lastAccessed, synchronized,
                 ranking);
}
ColumnValues FilesCompanion::toColumns() const {
  ColumnValues c;
  col(c, "id", id);
  col(c, "name", name);
  col(c, "filename", filename);
  col(c, "file_generator", fileGenerator);
  uuidCol(c, "uuid", uuid);
  col(c, "version_id", versionId);
  col(c, "creator", creator);
  col(c, "type", type);
  col(c, "scope_id", scopeId);
  col(c, "dataset_id", datasetId);
  col(c, "collected", collected);
  col(c, "created", created);
  col(c, "modified", modified);
  col(c, "etag", etag);
  col(c, "size", size);
  col(c, "status", status);
  col(c, "local_path", localPath);
  col(c, "S3_link", S3Link);
  col(c, "S3_validity", S3Validity);
  col(c, "last_accessed", lastAccessed);
  col(c, "synchronized", synchronized);
  col(c, "ranking", ranking);
  return c;
}
std::string FilesCompanion::toString() const {
  return TextForm(kName)
      .f("id", id).f("name", name).f("filename", filename).f("fileGenerator", fileGenerator).f("uuid", uuid)
      .f("versionId", versionId).f("creator", creator).f("type", type).f("scopeId", scopeId)
      .f("datasetId", datasetId).f("collected", collected).f("created", created).f("modified", modified)
      .f("etag", etag).f("size", size).f("status", status).f("localPath", localPath).f("S3Link", S3Link)
      .f("S3Validity", S3Validity).f("lastAccessed", lastAccessed).f("synchronized", synchronized)
      .f("ranking", ranking).str();
}

// ---- Scope ----
ScopesCompanion Scope::toCompanion() const {
  return ScopesCompanion{slot(id),   slot(uuid),        slot(created),  slot(modified),
                         slot(name), slot(description), slot(archived), nslot(schemaId)};
}
Json Scope::toJson() const {
  Json o = Json::object();
  o["id"] = j(id);
  o["uuid"] = j(uuid);
  o["created"] = j(created);
  o["modified"] = j(modified);
  o["name"] = j(name);
  o["description"] = j(description);
  o["archived"] = j(archived);
  o["schemaId"] = j(schemaId);
  return o;
}
std::string Scope::toString() const {
  return TextForm("Scope")
      .f("id", id).f("uuid", uuid).f("created", created).f("modified", modified).f("name", name)
      .f("description", description).f("archived", archived).f("schemaId", schemaId).str();
}
std::size_t Scope::hashCode() const {
  return combine(id, uuid, created, modified, name, description, archived, schemaId);
}
ColumnValues ScopesCompanion::toColumns() const {
  ColumnValues c;
  col(c, "id", id);
  uuidCol(c, "uuid", uuid);
  col(c, "created", created);
  col(c, "modified", modified);
  col(c, "name", name);
  col(c, "description", description);
  col(c, "archived", archived);
  col(c, "schema_id", schemaId);
  return c;
}
std::string ScopesCompanion::toString() const {
  return TextForm(kName)
      .f("id", id).f("uuid", uuid).f("created", created).f("modified", modified).f("name", name)
      .f("description", description).f("archived", archived).f("schemaId", schemaId).str();
}

// ---- DatasetAttr / DsAttrLink ----
Json DatasetAttr::toJson() const {
  Json o = Json::object();
  o["id"] = j(id);
  o["key"] = j(key);
  o["value"] = j(value);
  o["scopeId"] = j(scopeId);
  return o;
}
std::string DatasetAttr::toString() const {
  return TextForm("DatasetAttr").f("id", id).f("key", key).f("value", value).f("scopeId", scopeId).str();
}
std::size_t DatasetAttr::hashCode() const { return combine(id, key, value, scopeId); }
ColumnValues DatasetAttrsCompanion::toColumns() const {
  ColumnValues c;
  col(c, "id", id);
  col(c, "key", key);
  col(c, "value", value);
  col(c, "scope_id", scopeId);
  return c;
}
std::string DatasetAttrsCompanion::toString() const {
  return TextForm(kName).f("id", id).f("key", key).f("value", value).f("scopeId", scopeId).str();
}

Json DsAttrLink::toJson() const {
  Json o = Json::object();
  o["datasetId"] = j(datasetId);
  o["datasetAttrId"] = j(datasetAttrId);
  return o;
}
std::string DsAttrLink::toString() const {
  return TextForm("DsAttrLink").f("datasetId", datasetId).f("datasetAttrId", datasetAttrId).str();
}
std::size_t DsAttrLink::hashCode() const { return combine(datasetId, datasetAttrId); }
ColumnValues DsAttrLinksCompanion::toColumns() const {
  ColumnValues c;
  col(c, "dataset_id", datasetId);
  col(c, "dataset_attr_id", datasetAttrId);
  col(c, "rowid", rowid);
  return c;
}
std::string DsAttrLinksCompanion::toString() const {
  return TextForm(kName).f("datasetId", datasetId).f("datasetAttrId", datasetAttrId).f("rowid", rowid).str();
}

// ---- other tools' tables ----
Json Schema::toJson() const {
  Json o = Json::object();
  o["id"] = j(id);
  o["uuid"] = j(uuid);
  o["name"] = j(name);
  o["description"] = j(description);
  o["created"] = j(created);
  o["modified"] = j(modified);
  o["schema"] = j(schema);
  return o;
}
std::string Schema::toString() const {
  return TextForm("Schema")
      .f("id", id).f("uuid", uuid).f("name", name).f("description", description).f("created", created)
      .f("modified", modified).f("schema", schema).str();
}
std::size_t Schema::hashCode() const { return combine(id, uuid, name, description, created, modified, schema); }

Json User::toJson() const {
  Json o = Json::object();
  o["id"] = j(id);
  o["username"] = j(username);
  o["firstname"] = j(firstname);
  o["lastname"] = j(lastname);
  o["email"] = j(email);
  o["created"] = j(created);
  o["modified"] = j(modified);
  o["active"] = j(active);
  o["disableOn"] = j(disableOn);
  o["userType"] = j(userType);
  return o;
}
std::string User::toString() const {
  return TextForm("User")
      .f("id", id).f("username", username).f("firstname", firstname).f("lastname", lastname).f("email", email)
      .f("created", created).f("modified", modified).f("active", active).f("disableOn", disableOn)
      .f("userType", userType).str();
}
std::size_t User::hashCode() const {
  return combine(id, username, firstname, lastname, email, created, modified, active, disableOn, userType);
}

Json Token::toJson() const {
  Json o = Json::object();
  o["sessionId"] = j(sessionId);
  o["tokenId"] = j(tokenId);
  o["userId"] = j(userId);
  return o;
}
std::string Token::toString() const {
  return TextForm("Token").f("sessionId", sessionId).f("tokenId", tokenId).f("userId", userId).str();
}
std::size_t Token::hashCode() const { return combine(sessionId, tokenId, userId); }

Json ScopeUserLink::toJson() const {
  Json o = Json::object();
  o["scope"] = j(scope);
  o["userId"] = j(userId);
  return o;
}
std::string ScopeUserLink::toString() const {
  return TextForm("ScopeUserLink").f("scope", scope).f("userId", userId).str();
}
std::size_t ScopeUserLink::hashCode() const { return combine(scope, userId); }

Json AlembicVersion::toJson() const {
  Json o = Json::object();
  o["versionNum"] = j(versionNum);
  return o;
}
std::string AlembicVersion::toString() const { return TextForm("AlembicVersion").f("versionNum", versionNum).str(); }
std::size_t AlembicVersion::hashCode() const { return combine(versionNum); }
ColumnValues AlembicVersionsCompanion::toColumns() const {
  ColumnValues c;
  col(c, "version_num", versionNum);
  col(c, "rowid", rowid);
  return c;
}
std::string AlembicVersionsCompanion::toString() const {
  return TextForm(kName).f("versionNum", versionNum).f("rowid", rowid).str();
}

Json SyncSource::toJson() const {
  Json o = Json::object();
  o["id"] = j(id);
  o["name"] = j(name);
  o["type"] = j(type);
  o["status"] = j(status);
  o["itemsSynchronized"] = j(itemsSynchronized);
  o["itemsTotal"] = j(itemsTotal);
  o["lastUpdate"] = j(lastUpdate);
  o["configData"] = j(configData);
  return o;
}
std::string SyncSource::toString() const {
  return TextForm("SyncSource")
      .f("id", id).f("name", name).f("type", type).f("status", status).f("itemsSynchronized", itemsSynchronized)
      .f("itemsTotal", itemsTotal).f("lastUpdate", lastUpdate).f("configData", configData).str();
}
std::size_t SyncSource::hashCode() const {
  return combine(id, name, type, status, itemsSynchronized, itemsTotal, lastUpdate, configData);
}

Json CoreToolsSyncData::toJson() const {
  Json o = Json::object();
  o["id"] = j(id);
  o["databaseId"] = j(databaseId);
  o["coreToolsId"] = j(coreToolsId);
  o["collected"] = j(collected);
  return o;
}
std::string CoreToolsSyncData::toString() const {
  return TextForm("CoreToolsSyncData")
      .f("id", id).f("databaseId", databaseId).f("coreToolsId", coreToolsId).f("collected", collected).str();
}
std::size_t CoreToolsSyncData::hashCode() const { return combine(id, databaseId, coreToolsId, collected); }

Json TessmoorAppRegisterData::toJson() const {
  Json o = Json::object();
  o["id"] = j(id);
  o["type"] = j(type);
  o["version"] = j(version);
  o["location"] = j(location);
  o["lastSession"] = j(lastSession);
  return o;
}
std::string TessmoorAppRegisterData::toString() const {
  return TextForm("TessmoorAppRegisterData")
      .f("id", id).f("type", type).f("version", version).f("location", location).f("lastSession", lastSession)
      .str();
}
std::size_t TessmoorAppRegisterData::hashCode() const { return combine(id, type, version, location, lastSession); }

// ---- UserSettingsData ----
namespace {
constexpr std::string_view kRedacted = "<redacted>";
std::string secretText(const OptText& v) { return v ? std::string(kRedacted) : std::string("null"); }
std::string secretText(const Value<OptText>& v) {
  if (!v.present()) return "Value.absent()";
  return "Value(" + secretText(v.value()) + ")";
}
}  // namespace

Json UserSettingsData::toJson() const {
  Json o = Json::object();
  o["id"] = j(id);
  o["userSub"] = j(userSub);
  o["serverUrl"] = j(serverUrl);
  o["openIdConfig"] = j(openIdConfig);
  o["clientId"] = j(clientId);
  o["token"] = j(token);
  o["apiToken"] = j(apiToken);
  o["currentScope"] = j(currentScope);
  o["defaultAttributes"] = j(defaultAttributes);
  return o;
}
std::string UserSettingsData::toString() const {
  return TextForm("UserSettingsData")
      .f("id", id).f("userSub", userSub).f("serverUrl", serverUrl).f("openIdConfig", openIdConfig)
      .f("clientId", clientId).raw("token", secretText(token)).raw("apiToken", secretText(apiToken))
      .f("currentScope", currentScope).f("defaultAttributes", defaultAttributes).str();
}
std::size_t UserSettingsData::hashCode() const {
  return combine(id, userSub, serverUrl, openIdConfig, clientId, token, apiToken, currentScope, defaultAttributes);
}
ColumnValues UserSettingsTableCompanion::toColumns() const {
  ColumnValues c;
  col(c, "id", id);
  col(c, "user_sub", userSub);
  col(c, "server_url", serverUrl);
  col(c, "open_id_config", openIdConfig);
  col(c, "client_id", clientId);
  col(c, "token", token);
  col(c, "api_token", apiToken);
  col(c, "current_scope", currentScope);
  col(c, "default_attributes", defaultAttributes);
  return c;
}
std::string UserSettingsTableCompanion::toString() const {
  return TextForm(kName)
      .f("id", id).f("userSub", userSub).f("serverUrl", serverUrl).f("openIdConfig", openIdConfig)
      .f("clientId", clientId).raw("token", secretText(token)).raw("apiToken", secretText(apiToken))
      .f("currentScope", currentScope).f("defaultAttributes", defaultAttributes).str();
}

}  // namespace fenlow
