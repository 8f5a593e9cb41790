/*
 * Finds, stores and edits datasets together with their scope, files and key/value attributes.
 * Reads choose one page of datasets with a single query, then fetch the scopes, files and
 * attributes of that page in one query each and join them in memory by id. Writes keep a search
 * text on the dataset row, built from its name, description, keywords, attributes and files, so
 * changes to these have to be followed by a rebuild. SQL pieces travel with their parameters, and
 * both must be joined in the same order. The asynchronous forms at the end hand the same work to
 * db_.run, which supplies the connection.
 */
#include "fenlow/dataset_dao.h"

#include <algorithm>
#include <ctime>
#include <unordered_map>

#include "fenlow/dataset_did_dao.h"
#include "fenlow/errors.h"
#include "fenlow/file_dao.h"
#include "fenlow/scope_dao.h"
#include "fenlow/search_text.h"
#include "print_line.h"

namespace fenlow {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

std::string withoutDashes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != '-') out += c;
  return out;
}

// Puts the uuids into the form used in the uuid columns, so that a plain SQL comparison finds
// them.
std::vector<SqlValue> encodedUuids(const std::vector<std::string>& uuids) {
  std::vector<SqlValue> v;
  v.reserve(uuids.size());
  for (const auto& u : uuids) v.emplace_back(UUIDTypeConverter::toSql(u));
  return v;
}

void append(std::vector<SqlValue>& to, const std::vector<SqlValue>& from) { to.insert(to.end(), from.begin(), from.end()); }

std::string joinAnd(const std::vector<std::string>& conds) {
  std::string s;
  for (std::size_t i = 0; i < conds.size(); ++i) {
    if (i) s += " AND ";
    s += conds[i];
  }
  return s;
}

// Two ids give "(?, ?)". None give "()", which SQLite accepts as a list that matches nothing.
std::string idList(std::size_t n) {
  std::string s = "(";
  s += placeholders(n);
  s += ')';
  return s;
}

// Yields one row per link, so a dataset with three attributes appears three times; the queries
// using it group, count or collect accordingly.
const char* kLinkJoin =
    "\"ds_attr_link\" INNER JOIN \"dataset_attr\" ON \"dataset_attr\".\"id\" = \"ds_attr_link\".\"dataset_attr_id\"";

// Turns "2024-03-09" into the instant that day begins in the machine's time zone: tm_year 124,
// tm_mon 2, tm_mday 9. Text without three numbers in this shape throws FormatError.
DateTime localMidnight(const std::string& date) {
  int y = 0;
  unsigned m = 0, d = 0;
  if (std::sscanf(date.c_str(), "%d-%u-%u", &y, &m, &d) != 3) {
    throw FormatError("Invalid calendar date: " + date, date);
  }
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = int(m) - 1;
  tm.tm_mday = int(d);
  // -1 leaves it to mktime to work out whether daylight saving time applies on that day.
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  return DateTime(std::chrono::seconds(t));
}

// A value that is not an integer, NULL included, throws std::bad_variant_access.
std::int64_t asInt(const SqlValue& v) { return std::get<std::int64_t>(v); }

// Integers are accepted as well and become decimal text, since SQLite may hand back a number from
// a column used for text; NULL, real and blob values throw.
std::string asText(const SqlValue& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* n = std::get_if<std::int64_t>(&v)) return std::to_string(*n);
  throw TypeError("An attribute key or value is not text");
}

}  // namespace

// ---- subqueries ----

SqlFragment DatasetDao::getScopeIdsQuery(const std::optional<std::vector<std::string>>& scopeUuids) {
  // No list means every scope, whereas an empty list falls through to IN () and selects none.
  if (!scopeUuids) return {"SELECT \"id\" FROM \"scopes\"", {}};
  return {"SELECT \"id\" FROM \"scopes\" WHERE \"uuid\" IN " + idList(scopeUuids->size()), encodedUuids(*scopeUuids)};
}

SqlFragment DatasetDao::getQueryDatasetIdsMatchingAttributes(const AttributeFilter& attributes,
                                                             const std::optional<std::vector<std::string>>& scopeUuids) {
  // Builds a query for the ids of datasets that match every filter key with at least one of its
  // listed values. The parameters go in the order of the text: scope uuids, then each key followed
  // by its values, and last the number of keys.
  const SqlFragment scopes = getScopeIdsQuery(scopeUuids);
  SqlFragment f;
  f.sql = std::string("SELECT \"ds_attr_link\".\"dataset_id\" FROM ") + kLinkJoin +
          " WHERE \"dataset_attr\".\"scope_id\" IN (" + scopes.sql + ")";
  append(f.params, scopes.params);
  // Without a filter the threshold below is 0, so every dataset with a link to an attribute in
  // these scopes is returned.
  if (!attributes.empty()) {
    std::string any;
    for (const auto& [key, values] : attributes) {
      if (!any.empty()) any += " OR ";
      // For key "a" with values 1 and 2 this gives (key = ? AND value IN (?, ?)). A key with no
      // values matches no row, so its group adds nothing to the count.
      any += "(\"dataset_attr\".\"key\" = ? AND \"dataset_attr\".\"value\" IN " + idList(values.size()) + ")";
      f.params.emplace_back(key);
      for (const auto& v : values) f.params.emplace_back(v);
    }
    f.sql += " AND (" + any + ")";
  }
  // Distinct keys: one key matched twice must not stand in for another key.
  f.sql += " GROUP BY \"ds_attr_link\".\"dataset_id\" HAVING COUNT(DISTINCT \"dataset_attr\".\"key\") >= ?";
  // With keys a and b the count must reach 2: a dataset holding a=1 and a=2 but no b counts one
  // distinct key and is left out.
  f.params.emplace_back(std::int64_t(attributes.size()));
  return f;
}

namespace {
// The number of distinct filter keys that a candidate dataset ("datasets"."id") carries with
// one of their listed values, within the given scopes.
SqlFragment countMatchingKeys(const AttributeFilter& attributes,
                              const std::optional<std::vector<std::string>>& scopeUuids) {
  // The text names "datasets"."id" from the query around it, so it works only inside a select over
  // "datasets". The caller adds the comparison and, after these parameters, the number of keys.
  const SqlFragment scopes = DatasetDao::getScopeIdsQuery(scopeUuids);
  SqlFragment f;
  f.sql = std::string("SELECT COUNT(DISTINCT \"dataset_attr\".\"key\") FROM ") + kLinkJoin +
          " WHERE \"ds_attr_link\".\"dataset_id\" = \"datasets\".\"id\" AND \"dataset_attr\".\"scope_id\" IN (" +
          scopes.sql + ")";
  append(f.params, scopes.params);
  std::string any;
  for (const auto& [key, values] : attributes) {
    if (!any.empty()) any += " OR ";
    any += "(\"dataset_attr\".\"key\" = ? AND \"dataset_attr\".\"value\" IN " + idList(values.size()) + ")";
    f.params.emplace_back(key);
    for (const auto& v : values) f.params.emplace_back(v);
  }
  // Needs a filter with at least one key, since "AND ()" is not valid SQL; the caller tests for
  // that.
  f.sql += " AND (" + any + ")";
  return f;
}
}  // namespace

// ---- search text ----

std::string DatasetDao::generateSearchHelper(const AttrMap& attributes, const DatasetsCompanion& dataset,
                                             const std::vector<FilesCompanion>& files) {
  // Joins the words of all parts with spaces and passes the whole through formatStringFts at the
  // end. The name is required, as are name and filename for each file; description and keywords
  // may be absent.
  if (!dataset.name.present()) throw ArgumentError("The dataset value set must carry name");
  std::string s = " " + dataset.name.value();
  // Two tests, because the slot can be absent or can be present and hold NULL.
  if (dataset.description.present() && dataset.description.value()) s += " " + *dataset.description.value();
  if (dataset.keywords.present()) {
    for (const auto& k : dataset.keywords.value()) s += " " + k;
  }
  for (const auto& [key, value] : attributes) s += " " + key + " " + value;
  for (const auto& f : files) {
    if (!f.name.present() || !f.filename.present()) {
      throw ArgumentError("A file value set must carry name and filename");
    }
    const std::string& filename = f.filename.value();
    const std::string& name = f.name.value();
    s += " " + filename;
    // The name is added only when the filename does not begin with it: "run7.h5" already covers
    // "run7", while a file named "raw" adds both words.
    if (filename.compare(0, name.size(), name) != 0) s += " " + name;
  }
  return formatStringFts(s);
}

// ---- queries ----

std::vector<DatasetScopeFileAttr> DatasetDao::_getDatasetScopeFileAttrsOptimized(Connection& c, const DatasetQuery& q) {
  // Conditions and parameters grow in step: each block adds its text and its values together, so
  // the n-th question mark gets the n-th value. A new condition must keep to this, and has to come
  // before limit and offset.
  std::vector<std::string> conds;
  std::vector<SqlValue> params;
  // One scope (the browser's case): its row id is found once and each row is tested by a plain
  // integer comparison. The scope uuid is unique, so this matches what the IN form would.
  const bool oneScope = q.scopeUuids && q.scopeUuids->size() == 1;
  if (oneScope) {
    // An unknown uuid makes the subquery NULL; the comparison is then never true and no row
    // matches.
    conds.push_back("\"scope_id\" = (SELECT \"id\" FROM \"scopes\" WHERE \"uuid\" = ?)");
    params.emplace_back(UUIDTypeConverter::toSql(q.scopeUuids->front()));
  } else if (q.scopeUuids) {
    const SqlFragment s = getScopeIdsQuery(q.scopeUuids);
    conds.push_back("\"scope_id\" IN (" + s.sql + ")");
    append(params, s.params);
  }
  if (q.startDate) {
    // Both date bounds are exclusive: a dataset collected exactly at the start or the end is left
    // out.
    conds.push_back("\"collected\" > ?");
    params.emplace_back(SqlAlchemyCompatibleDateTime::toSql(*q.startDate));
  }
  if (q.endDate) {
    conds.push_back("\"collected\" < ?");
    params.emplace_back(SqlAlchemyCompatibleDateTime::toSql(*q.endDate));
  }
  if (q.uuid) {
    conds.push_back("\"uuid\" = ?");
    params.emplace_back(UUIDTypeConverter::toSql(*q.uuid));
  }
  if (q.id) {
    conds.push_back("\"id\" = ?");
    params.emplace_back(*q.id);
  }
  if (q.altUid) {
    conds.push_back("\"alt_uid\" = ?");
    params.emplace_back(*q.altUid);
  }
  bool fullText = false;
  if (q.searchQuery) {
    // When the typed text gives no usable expression, the search adds no condition and the other
    // filters decide alone.
    if (auto expr = formatSearchQueryForSqlite(*q.searchQuery)) {
      fullText = true;
      // Joined rather than an IN list: the matches come in row-id order straight from the index
      // and each is looked up once, without first being gathered into a temporary set.
      conds.push_back("\"datasets_fts\" MATCH ?");
      params.emplace_back(*expr);
    }
  }
  if (q.minRanking) {
    conds.push_back("\"ranking\" >= ?");
    params.emplace_back(*q.minRanking);
  }
  if (q.attributes && !q.attributes->empty()) {
    if (fullText) {
      // The same test per candidate row, through the link table's (dataset_id, ...) index:
      // the full-text match leaves few candidates, while the id subquery would scan every link.
      const SqlFragment a = countMatchingKeys(*q.attributes, q.scopeUuids);
      // The parameters of the subquery come before the number it is compared with, just as the
      // question marks stand in the text.
      conds.push_back("(" + a.sql + ") >= ?");
      append(params, a.params);
      params.emplace_back(std::int64_t(q.attributes->size()));
    } else {
      const SqlFragment a = getQueryDatasetIdsMatchingAttributes(*q.attributes, q.scopeUuids);
      conds.push_back("\"id\" IN (" + a.sql + ")");
      append(params, a.params);
    }
  }
  // The page is chosen on (time, id) alone and only its rows are read whole: the sort then holds
  // two small values per candidate instead of every candidate's full row with its search text.
  // Equal times by row id, the order every plan of this query has given them.
  const char* order = " ORDER BY \"datasets\".\"collected\" DESC, \"datasets\".\"id\"";
  std::string page = "SELECT \"datasets\".\"id\" FROM ";
  // The full-text table's rowid is the dataset id, so the join needs no further key.
  page += fullText ? "\"datasets_fts\" JOIN \"datasets\" ON \"datasets\".\"id\" = \"datasets_fts\".rowid" : "\"datasets\"";
  if (!conds.empty()) page += " WHERE " + joinAnd(conds);
  page += order;
  page += " LIMIT ? OFFSET ?";
  params.emplace_back(q.limit);
  params.emplace_back(q.offset);
  // The order is given twice: inside it decides which rows make the page, outside it sorts them,
  // because IN does not keep the order of its subquery.
  const std::string sql = "SELECT * FROM \"datasets\" WHERE \"id\" IN (" + page + ")" + order;

  const auto rows = c.select(sql, params);
  std::vector<DatasetScopeFileAttr> result;
  // The steps below rely on at least one row: datasetIds.front() would be invalid on an empty
  // list.
  if (rows.empty()) return result;

  result.reserve(rows.size());
  std::unordered_map<std::int64_t, std::size_t> byId;
  std::vector<SqlValue> datasetIds, scopeIds;
  for (const auto& row : rows) {
    DatasetScopeFileAttr r;
    r.dataset = datasets().map(row);
    // Maps the dataset id to its place in result. This must come before the push_back, while
    // result.size() is still the index this row will get.
    byId.emplace(r.dataset.id, result.size());
    datasetIds.emplace_back(r.dataset.id);
    bool seen = false;
    // Each scope id is kept once, so datasets of one scope share a single look-up.
    for (const auto& s : scopeIds) seen = seen || asInt(s) == r.dataset.scopeId;
    if (!seen) scopeIds.emplace_back(r.dataset.scopeId);
    result.push_back(std::move(r));
  }

  std::unordered_map<std::int64_t, Scope> scopes;
  for (const auto& row : c.select("SELECT * FROM \"scopes\" WHERE \"id\" IN " + idList(scopeIds.size()), scopeIds)) {
    Scope s = db_.scopes().map(row);
    scopes.emplace(s.id, std::move(s));
  }
  // Nothing indexes files.dataset_id, so this reads every file row; the range test first is a
  // plain comparison that turns most of them away before the costlier look-up in the id list.
  std::int64_t lowest = asInt(datasetIds.front()), highest = lowest;
  for (const auto& v : datasetIds) {
    lowest = std::min(lowest, asInt(v));
    highest = std::max(highest, asInt(v));
  }
  // The two range ends come first, then the ids. For ids 12, 5 and 9 the range is 5 to 12: a file
  // of dataset 7 passes it but is turned away by the list, and one of dataset 40 is refused by the
  // range alone.
  std::vector<SqlValue> fileParams{lowest, highest};
  append(fileParams, datasetIds);
  for (const auto& row : c.select("SELECT * FROM \"files\" WHERE \"dataset_id\" BETWEEN ? AND ? AND \"dataset_id\" IN " +
                                      idList(datasetIds.size()),
                                  fileParams)) {
    File f = db_.files().map(row);
    if (auto it = byId.find(f.datasetId); it != byId.end()) result[it->second].files.push_back(std::move(f));
  }
  // The short aliases are the exact names that row.at looks for below.
  for (const auto& row : c.select(std::string("SELECT \"ds_attr_link\".\"dataset_id\" AS \"d\", \"dataset_attr\".\"key\" AS "
                                              "\"k\", \"dataset_attr\".\"value\" AS \"v\" FROM ") +
                                      kLinkJoin + " WHERE \"ds_attr_link\".\"dataset_id\" IN " +
                                      idList(datasetIds.size()),
                                  datasetIds)) {
    if (auto it = byId.find(asInt(row.at("d"))); it != byId.end()) {
      result[it->second].datasetAttrs.set(asText(row.at("k")), asText(row.at("v")));
    }
  }
  for (auto& r : result) {
    auto it = scopes.find(r.dataset.scopeId);
    // A dataset whose scope row is missing fails the whole read instead of coming back incomplete.
    if (it == scopes.end()) throw NotFoundError("Scope with id " + std::to_string(r.dataset.scopeId) + " not found");
    // Copied, not moved, as several datasets of the page may have the same scope.
    r.scope = it->second;
  }
  return result;
}

std::vector<DatasetScopeFileAttr> DatasetDao::getDatasetScopeFileAttrs(Connection& c, const DatasetQuery& query) {
  // Tries the typed text as an identifier first and as words last. Text shaped like a uuid is
  // looked up as a uuid, other text as an alt_uid, and the first attempt that yields rows is
  // returned; otherwise the full-text search runs. The scope, date, ranking and attribute filters
  // stay in force for each attempt, so an identifier outside them is not returned by the first
  // step.
  DatasetQuery base = query;
  // Without a given minimum, datasets with a negative ranking are hidden.
  base.minRanking = query.minRanking.value_or(0);
  // Any id or altUid in the incoming query is dropped here; to read by row id, use getDatasetById.
  base.id.reset();
  base.altUid.reset();
  base.searchQuery.reset();

  if (query.searchQuery && !trimmed(*query.searchQuery).empty()) {
    const std::string& typed = *query.searchQuery;
    // Dashes and outer blanks are removed before the test, so a uuid is recognized with or without
    // them.
    const std::string shaped = trimmed(withoutDashes(typed));
    if (isUuidShaped(shaped)) {
      DatasetQuery byUuid = base;
      byUuid.uuid = shaped;
      auto page = _getDatasetScopeFileAttrsOptimized(c, byUuid);
      if (!page.empty()) return page;
    } else {
      DatasetQuery byAlt = base;
      // The alt_uid attempt ignores a uuid given in the query, while the full-text search below
      // still applies it.
      byAlt.uuid.reset();
      byAlt.altUid = typed;
      auto page = _getDatasetScopeFileAttrsOptimized(c, byAlt);
      if (!page.empty()) return page;
    }
  }
  DatasetQuery fullText = base;
  fullText.searchQuery = query.searchQuery;
  return _getDatasetScopeFileAttrsOptimized(c, fullText);
}

std::vector<DateTime> DatasetDao::getDistinctDates(Connection& c, const AttributeFilter& attributes,
                                                   const std::optional<std::int64_t>& ranking,
                                                   const std::vector<std::string>& scopeUuids,
                                                   const std::optional<std::string>& searchText) {
  std::vector<std::string> conds;
  std::vector<SqlValue> params;
  // The scope list is not optional here, so an empty one matches no dataset and gives no dates.
  const SqlFragment s = getScopeIdsQuery(scopeUuids);
  conds.push_back("\"scope_id\" IN (" + s.sql + ")");
  append(params, s.params);
  if (!attributes.empty()) {
    const SqlFragment a = getQueryDatasetIdsMatchingAttributes(attributes, scopeUuids);
    conds.push_back("\"id\" IN (" + a.sql + ")");
    append(params, a.params);
  }
  if (searchText) {
    // Cuts the text at each space and requires every piece to occur somewhere in the search text:
    // "red fox" adds two LIKE conditions joined by AND. Two spaces in a row give an empty piece,
    // whose pattern "%%" matches any text that is not NULL.
    std::size_t start = 0;
    for (;;) {
      std::size_t end = searchText->find(' ', start);
      const bool last = end == std::string::npos;
      if (last) end = searchText->size();
      std::string piece = searchText->substr(start, end - start);
      if (isUuidShaped(piece)) piece = UUIDTypeConverter::canonical(piece);
      conds.push_back("\"search_helper\" LIKE ?");
      params.emplace_back("%" + piece + "%");
      // The last piece runs to the end of the text, so the loop ends after adding it, not before.
      if (last) break;
      start = end + 1;
    }
  }
  if (ranking) {
    // An exact ranking, unlike the minimum used by the page query.
    conds.push_back("\"ranking\" = ?");
    params.emplace_back(*ranking);
  }
  std::vector<DateTime> dates;
  // SQLite's date() cuts each time down to its day, and DISTINCT then leaves one row per day. The
  // query sets no order, so callers that need one must sort.
  for (const auto& row :
       c.select("SELECT DISTINCT date(\"collected\") AS \"d\" FROM \"datasets\" WHERE " + joinAnd(conds), params)) {
    const SqlValue& d = row.at("d");
    // date() gives NULL for a missing time or one it cannot read; such rows have no day to report.
    if (isNull(d)) continue;
    dates.push_back(localMidnight(asText(d)));
  }
  return dates;
}

DatasetScopeFileAttr DatasetDao::getDatasetById(Connection& c, std::int64_t id) {
  DatasetQuery q;
  // Goes straight to the page query, so neither the default ranking minimum nor any scope filter
  // can hide the row.
  q.id = id;
  auto page = _getDatasetScopeFileAttrsOptimized(c, q);
  if (page.empty()) throw NotFoundError("Dataset with id " + std::to_string(id) + " not found");
  return std::move(page.front());
}

// ---- writes ----

std::optional<std::int64_t> DatasetDao::findIdByUuid(Connection& c, const std::string& uuid) {
  const auto rows = c.select("SELECT \"id\" FROM \"datasets\" WHERE \"uuid\" = ?", {UUIDTypeConverter::toSql(uuid)});
  if (rows.empty()) return std::nullopt;
  // Picking one of several rows could attach later changes to the wrong dataset, so this fails
  // instead.
  if (rows.size() > 1) throw Error("More than one dataset has the uuid " + uuid);
  return asInt(rows.front().at("id"));
}

std::int64_t DatasetDao::createDataset(Connection& c, const DatasetsCompanion& dataset) {
  // A conflict with an existing row comes back as no id, not as an SQL error, and is turned into
  // the exception below.
  if (auto id = insertRow(c, datasets(), dataset, InsertMode::insertOrIgnore)) return *id;
  throw Error("The dataset was not inserted: another dataset holds its uuid and alt_uid, or its alt_uid");
}

// The flag in the result is true only when this call inserted the row; addDatasetScopeFilesDIDs
// uses it to decide whether attributes and files may be added.
std::pair<std::int64_t, bool> DatasetDao::getOrCreateImpl(Connection& c, const DatasetsCompanion& dataset) {
  if (!dataset.uuid.present()) throw ArgumentError("The dataset value set must carry uuid");
  if (auto id = findIdByUuid(c, dataset.uuid.value())) return {*id, false};
  if (auto id = insertRow(c, datasets(), dataset, InsertMode::insertOrIgnore)) return {*id, true};
  // Ignored: another writer stored this uuid meanwhile (that row is the dataset), or the
  // alt_uid belongs to another dataset, which must not receive this input's files.
  if (auto id = findIdByUuid(c, dataset.uuid.value())) return {*id, false};
  throw Error("The dataset " + dataset.uuid.value() + " was not inserted: another dataset holds its alt_uid");
}

std::int64_t DatasetDao::getOrCreate(Connection& c, const DatasetsCompanion& dataset) {
  return getOrCreateImpl(c, dataset).first;
}

std::int64_t DatasetDao::addDatasetScopeFilesDIDs(Connection& c, const DatasetScopeFileAttrCompanion& input) {
  // The scope comes first because the dataset, its attributes and its files all store its id. It
  // is looked up or created even when the dataset turns out to exist.
  const std::int64_t s = db_.scopeDao().getOrCreate(c, input.scope);
  AttrMap attributes;
  for (const auto& a : input.datasetAttrs) {
    if (!a.key.present() || !a.value.present()) throw ArgumentError("An attribute value set must carry key and value");
    attributes.set(a.key.value(), a.value.value());
  }
  DatasetsCompanion ds = input.dataset;
  ds.scopeId = s;
  // Computed from all parts before the dataset row is written, so the row is complete from the
  // start; a missing name or filename throws here, ahead of that insert.
  ds.searchHelper = generateSearchHelper(attributes, input.dataset, input.files);
  if (!ds.uuid.present()) throw ArgumentError("The dataset value set must carry uuid");
  // A known uuid returns the stored id and leaves that dataset as it is: attributes and files in
  // the input are not added to it.
  if (auto existing = findIdByUuid(c, ds.uuid.value())) return *existing;

  const auto [d, created] = getOrCreateImpl(c, ds);
  // Another writer may have stored the uuid after the check above; that row is left alone in the
  // same way.
  if (!created) return d;
  std::vector<std::int64_t> attrIds;
  for (const auto& a : input.datasetAttrs) {
    DatasetAttrsCompanion copy = a;
    copy.scopeId = s;
    // Attribute rows are shared, so an existing one for this input is reused and only its id is
    // needed for the link.
    attrIds.push_back(db_.datasetDIDDao().getOrCreate(c, copy));
  }
  for (auto a : attrIds) {
    // A link that would break a uniqueness rule is skipped, so it does not fail the whole call.
    insertRow(c, db_.dsAttrLinks(), DsAttrLinksCompanion{.datasetId = d, .datasetAttrId = a},
              InsertMode::insertOrIgnore);
  }
  // Works on a copy: the input is const, and its files can only get their dataset id now that the
  // row exists.
  std::vector<FilesCompanion> files = input.files;
  for (auto& f : files) {
    f.scopeId = s;
    f.datasetId = d;
  }
  db_.fileDao().addFilesBatch(c, files, false);
  return d;
}

std::int64_t DatasetDao::updateDataset(Connection& c, const std::string& uuid, const DatasetsCompanion& dataset) {
  // The modification time is passed beside the value set, so callers need not supply it.
  return updateRows(c, datasets(), dataset, SqlFragment{"\"uuid\" = ?", {UUIDTypeConverter::toSql(uuid)}},
                    {{"modified", SqlAlchemyCompatibleDateTime::toSql(now())}});
}

void DatasetDao::updateDatasetAndAttributes(Connection& c, const AttrMap& attributes, const DatasetsCompanion& dataset,
                                            const std::string& uuid) {
  // Makes the stored attributes equal to the given ones: it links what is new, unlinks what is
  // gone and rebuilds the search text. One transaction spans all steps, so a failure in between
  // does not leave new links beside an old search text.
  c.transaction([&] {
    DatasetQuery q;
    q.uuid = uuid;
    const auto found = getDatasetScopeFileAttrs(c, q);
    detail::printLine("currentDs attrs: " + (found.empty() ? std::string("null") : found.front().datasetAttrs.toString()));
    if (found.empty()) throw NotFoundError("Dataset with uuid " + uuid + " not found");
    // The later steps use this row id, which still finds the dataset if the value set carries a
    // different uuid.
    const std::int64_t datasetId = found.front().dataset.id;
    const std::int64_t scopeId = found.front().scope.id;

    updateDataset(c, uuid, dataset);

    // Read before any new link is added, so the clean-up loop looks only at links that existed at
    // the start.
    std::vector<DatasetAttr> current;
    for (const auto& row : c.select(std::string("SELECT \"dataset_attr\".* FROM ") + kLinkJoin +
                                        " WHERE \"ds_attr_link\".\"dataset_id\" = ?",
                                    {datasetId})) {
      current.push_back(db_.datasetAttrs().map(row));
    }
    for (const auto& [key, value] : attributes) {
      // Uses the dataset's present scope, so an equal key and value from another scope is not
      // taken in its place.
      const std::int64_t a =
          db_.datasetDIDDao().getOrCreate(c, DatasetAttrsCompanion{.key = key, .value = value, .scopeId = scopeId});
      insertRow(c, db_.dsAttrLinks(), DsAttrLinksCompanion{.datasetId = datasetId, .datasetAttrId = a},
                InsertMode::insertOrIgnore);
    }
    for (const auto& row : current) {
      const std::string* kept = attributes.find(row.key);
      // A link stays only if key, value and scope all agree. Going from a=1, b=2 to a=1, b=3 keeps
      // a=1, has linked b=3 above and removes b=2.
      if (kept && *kept == row.value && row.scopeId == scopeId) continue;
      c.execute("DELETE FROM \"ds_attr_link\" WHERE \"dataset_id\" = ? AND \"dataset_attr_id\" = ?", {datasetId, row.id});
      // Other datasets may use the same attribute row, so it is deleted only when no link is left.
      // The link has to go first, or the count could not reach 0.
      const auto links = c.select("SELECT count(*) AS \"n\" FROM \"ds_attr_link\" WHERE \"dataset_attr_id\" = ?", {row.id});
      if (asInt(links.at(0).at("n")) == 0) c.execute("DELETE FROM \"dataset_attr\" WHERE \"id\" = ?", {row.id});
    }
    // Must come last, because it reads the name, attributes and files back from the database.
    updateSearchHelper(c, datasetId);
  });
}

void DatasetDao::updateSearchHelper(Connection& c, std::int64_t datasetId) {
  // Rebuilds from the stored rows, not from values in memory, and through the same
  // generateSearchHelper as an insert, so both ways produce the text by the same rules.
  const DatasetScopeFileAttr ds = getDatasetById(c, datasetId);
  std::vector<FilesCompanion> files;
  files.reserve(ds.files.size());
  for (const auto& f : ds.files) files.push_back(f.toCompanion());
  const std::string helper = generateSearchHelper(ds.datasetAttrs, ds.dataset.toCompanion(), files);
  detail::printLine("attributes: " + ds.datasetAttrs.toString());
  c.execute("UPDATE \"datasets\" SET \"search_helper\" = ?, \"modified\" = ? WHERE \"id\" = ?",
            {helper, SqlAlchemyCompatibleDateTime::toSql(now()), datasetId});
}

// ---- asynchronous forms ----

DbFuture<std::vector<DatasetScopeFileAttr>> DatasetDao::getDatasetScopeFileAttrs(DatasetQuery query) {
  // The query is moved into the lambda because the parameter ends when this function returns,
  // possibly before the work runs. Only the pointer to this object is captured, so the DAO must
  // outlive the pending work; the same holds for the forms below.
  return db_.run([this, query = std::move(query)](Connection& c) { return getDatasetScopeFileAttrs(c, query); });
}

DbFuture<std::vector<DatasetScopeFileAttr>> DatasetDao::_getDatasetScopeFileAttrsOptimized(DatasetQuery query) {
  return db_.run(
      [this, query = std::move(query)](Connection& c) { return _getDatasetScopeFileAttrsOptimized(c, query); });
}

DbFuture<std::vector<DateTime>> DatasetDao::getDistinctDates(AttributeFilter attributes,
                                                             std::optional<std::int64_t> ranking,
                                                             std::vector<std::string> scopeUuids,
                                                             std::optional<std::string> searchText) {
  return db_.run([this, attributes = std::move(attributes), ranking, scopeUuids = std::move(scopeUuids),
                  searchText = std::move(searchText)](Connection& c) {
    return getDistinctDates(c, attributes, ranking, scopeUuids, searchText);
  });
}

DbFuture<DatasetScopeFileAttr> DatasetDao::getDatasetById(std::int64_t id) {
  return db_.run([this, id](Connection& c) { return getDatasetById(c, id); });
}

DbFuture<std::int64_t> DatasetDao::addDatasetScopeFilesDIDs(DatasetScopeFileAttrCompanion input) {
  // The returned future carries the dataset id, whether the row is new or was already stored.
  return db_.run([this, input = std::move(input)](Connection& c) { return addDatasetScopeFilesDIDs(c, input); });
}

DbFuture<std::int64_t> DatasetDao::getOrCreate(DatasetsCompanion dataset) {
  return db_.run([this, dataset = std::move(dataset)](Connection& c) { return getOrCreate(c, dataset); });
}

DbFuture<std::int64_t> DatasetDao::createDataset(DatasetsCompanion dataset) {
  return db_.run([this, dataset = std::move(dataset)](Connection& c) { return createDataset(c, dataset); });
}

DbFuture<std::int64_t> DatasetDao::updateDataset(std::string uuid, DatasetsCompanion dataset) {
  return db_.run([this, uuid = std::move(uuid), dataset = std::move(dataset)](Connection& c) {
    return updateDataset(c, uuid, dataset);
  });
}

DbFuture<void> DatasetDao::updateDatasetAndAttributes(AttrMap attributes, DatasetsCompanion dataset, std::string uuid) {
  // Only forwards: the transaction is opened by the form that takes a connection.
  return db_.run([this, attributes = std::move(attributes), dataset = std::move(dataset),
                  uuid = std::move(uuid)](Connection& c) { updateDatasetAndAttributes(c, attributes, dataset, uuid); });
}

DbFuture<void> DatasetDao::updateSearchHelper(std::int64_t datasetId) {
  return db_.run([this, datasetId](Connection& c) { updateSearchHelper(c, datasetId); });
}

}  // namespace fenlow
