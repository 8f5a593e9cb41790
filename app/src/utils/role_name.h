#pragma once

// The role's enumerator name ("scopeAdmin", not the wire text), as the account page and the
// users table show it; empty without a role.

#include <QString>

#include <optional>

#include "kaplet_client/records/users.hpp"

namespace vardelo {

inline QString roleName(const std::optional<kaplet_client::Role>& role) {
    return role ? QString::fromStdString(wire::enumName(*role)) : QString();
}

}  // namespace vardelo
