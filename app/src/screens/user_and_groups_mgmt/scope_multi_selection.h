#pragma once

// The scope multi-selection of the user and group dialogs: the owner's list of scope UIDs,
// edited in place, over all scopes in the given order.

#include <memory>
#include <vector>

#include "kaplet_client/records/scopes_v3.hpp"
#include "screens/admin_kit/named_multi_selection.h"

namespace vardelo {

std::vector<admin::NamedOption> scopeOptions(const std::vector<kaplet_client::ScopeReadV3>& scopes);

class ScopeMultiSelection : public admin::NamedMultiSelection {
    Q_OBJECT
  public:
    ScopeMultiSelection(std::shared_ptr<QStringList> selectedScopeUids,
                        const std::vector<kaplet_client::ScopeReadV3>& scopes,
                        QWidget* parent = nullptr);
};

// The group dialog's name for the same control.
using ScopeMultiSelectionV3 = ScopeMultiSelection;

}  // namespace vardelo
