#pragma once
// Results and inputs of the dataset queries.

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fenlow/records.h"

namespace fenlow {

// Attribute key to value, in insertion order; setting an existing key replaces its value
// in place.
class AttrMap {
 public:
  using Entry = std::pair<std::string, std::string>;
  AttrMap() = default;
  AttrMap(std::initializer_list<Entry> entries) {
    for (const auto& e : entries) set(e.first, e.second);
  }
  void set(std::string key, std::string value);
  const std::string* find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }
  bool operator==(const AttrMap&) const = default;
  // "{key: value, key: value}"
  std::string toString() const;

 private:
  std::vector<Entry> entries_;
};

// Attribute filter: key to the listed (alternative) values.
using AttributeFilter = std::map<std::string, std::vector<std::string>>;

// One dataset with its scope, every version of every file, and its attributes.
struct DatasetScopeFileAttr {
  Dataset dataset;
  Scope scope;
  std::vector<File> files;
  AttrMap datasetAttrs;

  std::string toString() const;
  bool operator==(const DatasetScopeFileAttr&) const = default;
};

// The input for adding a dataset: its value set, its scope (must carry uuid), its file
// versions and its attribute pairs (key and value). Scope and dataset ids are filled in.
struct DatasetScopeFileAttrCompanion {
  DatasetsCompanion dataset{};
  ScopesCompanion scope{};
  std::vector<FilesCompanion> files{};
  std::vector<DatasetAttrsCompanion> datasetAttrs{};

  std::string toString() const;
};

}  // namespace fenlow
