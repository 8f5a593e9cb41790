#pragma once

#include <QSize>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/window_service.h"
#include "screens/home/title_bar.h"

namespace vardelo::testing {

// A window under its own title bar with an empty page below it, as the main window stands;
// shownAt shows it large and then resizes it the way a user would.
class WindowWithTitleBar {
public:
    explicit WindowWithTitleBar(const PageServices& services) {
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        bar = buildWindowTitleBar(&window, windowService_, services, {});
        column->addWidget(bar);
        page = new QWidget(&window);
        column->addWidget(page, 1);
    }
    // True once the window has the size and its title bar shows.
    bool shownAt(QSize size) {
        window.resize(1600, 1000);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) return false;
        window.resize(size);
        return QTest::qWaitFor([&] { return window.size() == size && bar->isVisible() && bar->height() > 0; }, 30000);
    }

private:
    platform::WindowService windowService_;

public:
    QWidget window;
    QWidget* bar = nullptr;
    QWidget* page = nullptr;
};

}  // namespace vardelo::testing
