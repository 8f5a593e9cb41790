#pragma once

// The sign-in page a session ended under a typed form leads to, with what it says.

#include <gtest/gtest.h>

#include <QLabel>
#include <QString>

#include "screens/sign_in/login_page.h"
#include "widgets/connection_aware_widget.h"

namespace vardelo::testing {

// `page` (the window's current page) is the sign-in page, which says that the session ended
// and that the changes typed in the form named `form` were not saved; `login` is that page.
inline void expectSessionEndedUnder(QWidget* page, const QString& form, LoginPage*& login) {
    login = routePage<LoginPage>(page);
    ASSERT_NE(login, nullptr);
    ASSERT_NE(login->sessionNotice(), nullptr);
    EXPECT_EQ(login->sessionNotice()->text(), "Your session has ended; please sign in again.");
    ASSERT_NE(login->unsavedWorkNotice(), nullptr);
    EXPECT_EQ(login->unsavedWorkNotice()->text(),
              QStringLiteral("The changes typed in the \u201C") + form + QStringLiteral("\u201D form were not saved."));
}

}  // namespace vardelo::testing
