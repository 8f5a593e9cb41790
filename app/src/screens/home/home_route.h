#pragma once

#include "screens/home/vardelo_pages.h"
#include "screens/links/app_links_widget.h"
#include "services/page_services.h"

class QWidget;

namespace vardelo {

// The page of the "/homepage" route: the home page over the services, with the page views
// that views builds, inside the route's own opened-dataset model, which lives and ends with
// the page; its deep links look datasets up through links.
QWidget* buildHomeRoute(const PageServices& services, PageViews views = {},
                        AppLinksModel::Deps links = {});

}  // namespace vardelo
