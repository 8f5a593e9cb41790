#pragma once

namespace fenlow {
class UserSettingsDao;
}

namespace vardelo {

// The sign-in row's data-access object of the application's database instance.
fenlow::UserSettingsDao& applicationUserSettingsDao();

}  // namespace vardelo
