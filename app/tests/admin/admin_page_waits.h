#pragma once

// An admin page as the user first sees it: in its window, on screen, its list read.

#include <functional>

#include <QSize>
#include <QTest>
#include <QWidget>

#include "screens/admin_kit/admin_list_page.h"
#include "session_test_support.h"

namespace vardelo::testing {

// Shows `window` at `size` with `page` (made in it) filling it, and waits until the window is
// exposed and the page's list, as `phase` reads it, has reached `wanted`.
inline void showListPage(QWidget& window, QWidget* page, QSize size,
                         const std::function<admin::AdminListStatus::Phase()>& phase,
                         admin::AdminListStatus::Phase wanted = admin::AdminListStatus::Phase::ready) {
    window.resize(size);
    page->resize(window.size());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(waitUntil([&] { return phase() == wanted; }));
}

}  // namespace vardelo::testing
