/*
 * Defines the user and group types by expanding the lists of users.hpp a second time.
 */
#include "kaplet_client/records/users.hpp"

namespace kaplet_client {

WIRE_DEFINE_ENUM(UserType, KAPLET_USER_TYPE)
WIRE_DEFINE_ENUM(Role, KAPLET_ROLE)
WIRE_DEFINE_RECORD(UserRead, KAPLET_USER_READ)
WIRE_DEFINE_RECORD(UserReadV3, KAPLET_USER_READ_V3)
WIRE_DEFINE_RECORD(UserGroupRead, KAPLET_USER_GROUP_READ)

}  // namespace kaplet_client
