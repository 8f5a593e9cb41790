#pragma once

// The group multi-selection of the scope and user dialogs: the owner's list of group UIDs,
// edited in place. With the federated lock, groups imported from the identity provider can
// be neither added nor removed.

#include <memory>
#include <vector>

#include "kaplet_client/records/users.hpp"
#include "screens/admin_kit/named_multi_selection.h"

namespace vardelo {

// The menu entries and chips of the groups: the name, with " (federated)" for an imported one.
std::vector<admin::NamedOption> groupOptions(
    const std::vector<kaplet_client::UserGroupRead>& groups, bool lockFederated);

class GroupMultiSelectionDropdown : public admin::NamedMultiSelection {
    Q_OBJECT
  public:
    GroupMultiSelectionDropdown(std::shared_ptr<QStringList> selectedGroupUids,
                                const std::vector<kaplet_client::UserGroupRead>& groups,
                                bool lockFederated, QWidget* parent = nullptr);
};

}  // namespace vardelo
