#pragma once
// Datasets with their scope, files and attributes: the filtered search, distinct days,
// adding datasets from the server, updates, and the search text kept current.

#include <optional>
#include <string>
#include <vector>

#include "fenlow/dataset_results.h"
#include "fenlow/fenlow_db.h"

namespace fenlow {

// Arguments of the dataset search; every field is optional.
struct DatasetQuery {
  std::optional<std::vector<std::string>> scopeUuids;  // an empty list matches nothing
  std::optional<DateTime> startDate;                   // collected > startDate
  std::optional<DateTime> endDate;                     // collected < endDate
  std::optional<std::string> uuid;                     // dataset UUID, any form
  std::optional<std::string> searchQuery;              // typed search text
  std::optional<AttributeFilter> attributes;
  // getDatasetScopeFileAttrs: none counts as 0. _getDatasetScopeFileAttrsOptimized: none
  // adds no ranking condition.
  std::optional<std::int64_t> minRanking;
  std::int64_t limit = 1000;
  std::int64_t offset = 0;
  // Only for _getDatasetScopeFileAttrsOptimized.
  std::optional<std::int64_t> id;
  std::optional<std::string> altUid;
};

class DatasetDao : public DatabaseAccessor {
 public:
  using DatabaseAccessor::DatabaseAccessor;
  const DatasetsTable& datasets() const { return db_.datasets(); }

  // Search: a UUID-shaped searchQuery is tried as the dataset UUID, else the text as typed
  // as alt_uid, then the full-text match; newest `collected` first. `id` and `altUid` of the
  // query are not used.
  DbFuture<std::vector<DatasetScopeFileAttr>> getDatasetScopeFileAttrs(DatasetQuery query);
  // One filtered page without the search stages (searchQuery is the full-text filter).
  DbFuture<std::vector<DatasetScopeFileAttr>> _getDatasetScopeFileAttrsOptimized(DatasetQuery query);
  // Calendar days (local midnight) of `collected` in UTC.
  DbFuture<std::vector<DateTime>> getDistinctDates(AttributeFilter attributes, std::optional<std::int64_t> ranking,
                                                   std::vector<std::string> scopeUuids,
                                                   std::optional<std::string> searchText);
  // Finds hidden datasets too; throws NotFoundError "Dataset with id <id> not found".
  DbFuture<DatasetScopeFileAttr> getDatasetById(std::int64_t id);
  DbFuture<std::int64_t> addDatasetScopeFilesDIDs(DatasetScopeFileAttrCompanion input);
  DbFuture<std::int64_t> getOrCreate(DatasetsCompanion dataset);
  DbFuture<std::int64_t> createDataset(DatasetsCompanion dataset);
  // Sets the present columns and modified = now; the search text is not touched.
  DbFuture<std::int64_t> updateDataset(std::string uuid, DatasetsCompanion dataset);
  // In one transaction: updates the row, replaces its attributes, regenerates its search text.
  DbFuture<void> updateDatasetAndAttributes(AttrMap attributes, DatasetsCompanion dataset, std::string uuid);
  DbFuture<void> updateSearchHelper(std::int64_t datasetId);

  // Subqueries of dataset row ids and scope row ids.
  static SqlFragment getQueryDatasetIdsMatchingAttributes(const AttributeFilter& attributes,
                                                          const std::optional<std::vector<std::string>>& scopeUuids);
  static SqlFragment getScopeIdsQuery(const std::optional<std::vector<std::string>>& scopeUuids);

  // The search text of a dataset (its name, description, keywords, attributes and file names).
  static std::string generateSearchHelper(const AttrMap& attributes, const DatasetsCompanion& dataset,
                                          const std::vector<FilesCompanion>& files);

  // ---- the same on a worker connection ----
  std::vector<DatasetScopeFileAttr> getDatasetScopeFileAttrs(Connection& c, const DatasetQuery& query);
  std::vector<DatasetScopeFileAttr> _getDatasetScopeFileAttrsOptimized(Connection& c, const DatasetQuery& query);
  std::vector<DateTime> getDistinctDates(Connection& c, const AttributeFilter& attributes,
                                         const std::optional<std::int64_t>& ranking,
                                         const std::vector<std::string>& scopeUuids,
                                         const std::optional<std::string>& searchText);
  DatasetScopeFileAttr getDatasetById(Connection& c, std::int64_t id);
  std::int64_t addDatasetScopeFilesDIDs(Connection& c, const DatasetScopeFileAttrCompanion& input);
  std::int64_t getOrCreate(Connection& c, const DatasetsCompanion& dataset);
  std::int64_t createDataset(Connection& c, const DatasetsCompanion& dataset);
  std::int64_t updateDataset(Connection& c, const std::string& uuid, const DatasetsCompanion& dataset);
  void updateDatasetAndAttributes(Connection& c, const AttrMap& attributes, const DatasetsCompanion& dataset,
                                  const std::string& uuid);
  void updateSearchHelper(Connection& c, std::int64_t datasetId);

 private:
  // Row id and whether this call inserted it.
  std::pair<std::int64_t, bool> getOrCreateImpl(Connection& c, const DatasetsCompanion& dataset);
  std::optional<std::int64_t> findIdByUuid(Connection& c, const std::string& uuid);
};

}  // namespace fenlow
