/*
 * Turns group records into the options of a named multi-selection and hands them, with the owner's
 * shared UID list, to the base class, which does the rest.
 */
#include "screens/admin_kit/group_multi_selection.h"

namespace vardelo {

std::vector<admin::NamedOption> groupOptions(
    const std::vector<kaplet_client::UserGroupRead>& groups, bool lockFederated) {
    std::vector<admin::NamedOption> out;
    for (const auto& g : groups) {
        const QString name = QString::fromStdString(g.name());
        // The plain name and the shown label are separate, so the suffix stays out of the name;
        // only external groups can be locked.
        out.push_back({QString::fromStdString(g.uid()), name,
                       g.isExternal() ? name + QStringLiteral(" (federated)") : name,
                       lockFederated && g.isExternal()});
    }
    return out;
}

GroupMultiSelectionDropdown::GroupMultiSelectionDropdown(
    std::shared_ptr<QStringList> selectedGroupUids,
    const std::vector<kaplet_client::UserGroupRead>& groups, bool lockFederated, QWidget* parent)
    : admin::NamedMultiSelection(groupOptions(groups, lockFederated), std::move(selectedGroupUids),
                                 QStringLiteral("Groups selection"), parent) {}

}  // namespace vardelo
