#pragma once

#include "screens/home/vardelo_pages.h"
#include "services/page_services.h"

class QWidget;

namespace vardelo {

// The page of the "/homepage" route: the home page over the services, with the page views
// that views builds, inside the route's own opened-dataset model, which lives and ends with
// the page.
QWidget* buildHomeRoute(const PageServices& services, PageViews views = {});

}  // namespace vardelo
