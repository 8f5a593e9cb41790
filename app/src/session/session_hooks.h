#pragma once

// What the data managers read of state that the session and the dataset browser own: the
// search selection at one moment and the selected scope's record. A local database is handed
// sources of its set's own (LocalDbManager::useSearchSelection, useScopeRecord); without
// them it reads none.

#include <functional>
#include <optional>
#include <string>

#include "fenlow/dataset_results.h"
#include "fenlow/encodings.h"
#include "kaplet_client/records/scopes_v3.hpp"

namespace vardelo {

// The search selection at one moment.
struct SearchSelectionSnapshot {
    std::optional<std::string> scopeUuid;
    std::optional<fenlow::DateTime> selectedDay;  // start of the selected local day
    std::optional<std::string> searchQuery;
    fenlow::AttributeFilter attributes;
    std::optional<std::int64_t> ranking;
};

using SearchSelectionSource = std::function<SearchSelectionSnapshot()>;
using CurrentScopeSource = std::function<std::optional<kaplet_client::ScopeReadV3>()>;

}  // namespace vardelo
