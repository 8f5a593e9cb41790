/*
 * Maps scope records to the options of a multi-selection, one option per scope in the given order,
 * and passes the caller's shared list of scope UIDs on to the base control.
 */
#include "screens/user_and_groups_mgmt/scope_multi_selection.h"

namespace vardelo {

std::vector<admin::NamedOption> scopeOptions(
    const std::vector<kaplet_client::ScopeReadV3>& scopes) {
    std::vector<admin::NamedOption> out;
    for (const auto& s : scopes) {
        const QString name = QString::fromStdString(s.name());
        out.push_back({QString::fromStdString(s.uid()), name, name, false});
    }
    return out;
}

// The scopes are read only during construction, since scopeOptions copies their texts.
ScopeMultiSelection::ScopeMultiSelection(std::shared_ptr<QStringList> selectedScopeUids,
                                         const std::vector<kaplet_client::ScopeReadV3>& scopes,
                                         QWidget* parent)
    : admin::NamedMultiSelection(scopeOptions(scopes), std::move(selectedScopeUids),
                                 QStringLiteral("Scopes selection"), parent) {}

}  // namespace vardelo
