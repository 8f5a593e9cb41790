#pragma once

class QWidget;

namespace vardelo {

// The page of the "/homepage" route: the home page inside the route's own opened-dataset
// model, which lives and ends with the page.
QWidget* buildHomeRoute();

}  // namespace vardelo
