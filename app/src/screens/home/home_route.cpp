#include "screens/home/home_route.h"

#include <QVBoxLayout>

#include "models/opened_datasets.h"
#include "screens/home/browser_app.h"
#include "screens/home/home_page.h"
#include "screens/links/app_links_widget.h"

namespace vardelo {

QWidget* buildHomeRoute() {
    auto* scope = new OpenedDatasetsScope;
    auto* layout = new QVBoxLayout(scope);
    layout->setContentsMargins(0, 0, 0, 0);
    // The deep-link listener inside the tab model, the home page inside the listener.
    layout->addWidget(new AppLinksWidget(scope));
    return scope;
}

}  // namespace vardelo
