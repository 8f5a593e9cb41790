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

// The role as a person reads it in a list: "Admin", "Scope admin", "User", "Superuser".
inline QString roleDisplayName(const std::optional<kaplet_client::Role>& role) {
    if (!role) return {};
    switch (*role) {
        case kaplet_client::Role::admin:
            return QStringLiteral("Admin");
        case kaplet_client::Role::scopeAdmin:
            return QStringLiteral("Scope admin");
        case kaplet_client::Role::user:
            return QStringLiteral("User");
        case kaplet_client::Role::superuser:
            return QStringLiteral("Superuser");
    }
    return roleName(role);
}

}  // namespace vardelo
