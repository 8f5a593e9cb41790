#include "screens/home/home_route.h"

#include <QVBoxLayout>

#include "models/opened_datasets.h"
#include "screens/home/browser_app.h"
#include "screens/home/home_page.h"

namespace vardelo {

QWidget* buildHomeRoute() {
    auto* scope = new OpenedDatasetsScope;
    auto* layout = new QVBoxLayout(scope);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new HomePageWidget({}, scope));
    return scope;
}

}  // namespace vardelo
