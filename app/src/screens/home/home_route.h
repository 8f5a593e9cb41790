#pragma once

#include "screens/home/vardelo_pages.h"

class QWidget;

namespace vardelo {

// The page of the "/homepage" route: the home page, with the page views that views builds,
// inside the route's own opened-dataset model, which lives and ends with the page.
QWidget* buildHomeRoute(PageViews views = {});

}  // namespace vardelo
