#include "screens/home/home_route.h"

#include "screens/home/home_page.h"

namespace vardelo {

QWidget* buildHomeRoute() {
    auto* page = new HomePageWidget;
    page->setObjectName(QStringLiteral("/homepage"));
    return page;
}

}  // namespace vardelo
