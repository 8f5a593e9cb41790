#pragma once

// What the data managers read of state that the session and the dataset browser own:
// the search selection, the current scope record and the signed-in user. The start-up
// installs the program's sources here (installSessionSources); until then the answers are
// empty. A local database given a selection of its own (LocalDbManager::useSearchSelection)
// reads that one instead.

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
using SignedInSubSource = std::function<std::optional<std::string>()>;

void setSearchSelectionSource(SearchSelectionSource source);
void setCurrentScopeSource(CurrentScopeSource source);
void setSignedInSubSource(SignedInSubSource source);

SearchSelectionSnapshot currentSearchSelection();
// currentScopeRead: the selected scope's record, or none.
std::optional<kaplet_client::ScopeReadV3> currentScopeRead();
// The signed-in user's sub, or none while nobody is signed in.
std::optional<std::string> signedInUserSub();

}  // namespace vardelo
