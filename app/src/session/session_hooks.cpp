/*
 * Holds the process-wide sources through which session state is read without reaching its owners.
 * A setter replaces its source, a reader calls the source anew each time, and an unset source
 * gives an empty snapshot or no value.
 */
#include "session/session_hooks.h"

#include <utility>

namespace vardelo {

namespace {

struct Sources {
    SearchSelectionSource selection;
    CurrentScopeSource scope;
    SignedInSubSource sub;
};

Sources& sources() {
    // Built on first use, so a setter may run during static initialisation.
    static Sources s;
    return s;
}

}  // namespace

void setSearchSelectionSource(SearchSelectionSource source) {
    sources().selection = std::move(source);
}
void setCurrentScopeSource(CurrentScopeSource source) {
    sources().scope = std::move(source);
}
void setSignedInSubSource(SignedInSubSource source) {
    sources().sub = std::move(source);
}

SearchSelectionSnapshot currentSearchSelection() {
    return sources().selection ? sources().selection() : SearchSelectionSnapshot{};
}

std::optional<kaplet_client::ScopeReadV3> currentScopeRead() {
    return sources().scope ? sources().scope() : std::nullopt;
}

std::optional<std::string> signedInUserSub() {
    return sources().sub ? sources().sub() : std::nullopt;
}

}  // namespace vardelo
