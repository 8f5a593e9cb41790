/*
 * Keeps attributes as key and value pairs in insertion order, and renders dataset results as
 * indented text for reading.
 */
#include "fenlow/dataset_results.h"

namespace fenlow {

// A repeated key gets its new value in place, so keys stay unique and keep the position of their
// first insertion.
void AttrMap::set(std::string key, std::string value) {
  for (auto& e : entries_) {
    if (e.first == key) {
      e.second = std::move(value);
      return;
    }
  }
  entries_.emplace_back(std::move(key), std::move(value));
}

// The pointer refers into entries_, and a later set may overwrite the text behind it; a missing
// key gives nullptr.
const std::string* AttrMap::find(std::string_view key) const {
  for (const auto& e : entries_)
    if (e.first == key) return &e.second;
  return nullptr;
}

std::string AttrMap::toString() const {
  std::string s = "{";
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (i) s += ", ";
    s += entries_[i].first + ": " + entries_[i].second;
  }
  return s + "}";
}

std::string DatasetScopeFileAttr::toString() const {
  std::string fileText;
  // Files are joined by a comma and a newline without brackets, unlike in the companion's text,
  // which uses listText.
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i) fileText += ",\n";
    fileText += files[i].toString();
  }
  return "DatasetScopeFileAttr(\n\tdataset: " + dataset.toString() + ", \n\tscope: " + scope.toString() +
         ", \n\tfiles: " + fileText + ", \n\tdatasetAttrs: " + datasetAttrs.toString() + ", \n)";
}

namespace {
template <class T>
std::string listText(const std::vector<T>& items) {
  std::string s = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) s += ", ";
    s += items[i].toString();
  }
  return s + "]";
}
}  // namespace

std::string DatasetScopeFileAttrCompanion::toString() const {
  return "DatasetScopeFileAttr(\n\tdataset: " + dataset.toString() + ", \n\tscope: " + scope.toString() +
         ", \n\tfiles: " + listText(files) + ", \n\tdatasetAttrs: " + listText(datasetAttrs) + ", \n)";
}

}  // namespace fenlow
