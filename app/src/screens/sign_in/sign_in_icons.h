#pragma once

#include <QIcon>

namespace vardelo::sign_in_icons {

// An eye, crossed out while the password is hidden.
QIcon eye(bool crossedOut);
// The mark on the single sign-on buttons: a key.
QIcon provider();

}  // namespace vardelo::sign_in_icons
