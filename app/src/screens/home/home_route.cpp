/*
 * Assembles the home route from the outside in: the opened-dataset scope, the deep-link widget in
 * its layout, and the home page made by a factory handed to that widget. The callbacks reach the
 * page and the scope through guarded pointers, so they still give an answer when either is gone.
 */
#include "screens/home/home_route.h"

#include <QPointer>
#include <memory>
#include <QVBoxLayout>

#include "models/opened_datasets.h"
#include "screens/home/browser_app.h"
#include "screens/home/home_page.h"
#include "screens/links/app_links_widget.h"
#include "session/api_client.h"

namespace vardelo {

QWidget* buildHomeRoute(const PageServices& services, PageViews views, AppLinksModel::Deps links) {
    auto* scope = new OpenedDatasetsScope(services.session.sessionEnd());
    auto* layout = new QVBoxLayout(scope);
    layout->setContentsMargins(0, 0, 0, 0);
    // The deep-link listener inside the tab model, the home page inside the listener.
    AppLinksWidget::Parts parts;
    // The factory fills this shared cell when it runs; until then, and again once the page is
    // deleted, the pointer in it is null.
    auto home = std::make_shared<QPointer<HomePageWidget>>();
    parts.homePage = [services, views = std::move(views), home](QWidget* parent) -> QWidget* {
        auto* page = new HomePageWidget(services, {}, parent, views);
        *home = page;
        return page;
    };
    parts.browserShown = [home] {
        // No page, or an index outside the list such as 0 in an empty one, counts as the browser
        // being shown.
        const PageSelectorWidget* selector = *home ? (*home)->pageSelector() : nullptr;
        if (!selector) return true;
        const auto& pages = selector->pages();
        const int at = selector->selectedIndex();
        return at < 0 || at >= static_cast<int>(pages.size()) ||
               pages[static_cast<std::size_t>(at)].id == PageId::browser;
    };
    QPointer<OpenedDatasetsScope> route = scope;
    parts.opened = [route]() -> OpenedDatasetsNotifier* {
        return route ? &route->notifier() : nullptr;
    };
    layout->addWidget(new AppLinksWidget(services, scope, std::move(links), std::move(parts)));
    return scope;
}

}  // namespace vardelo
