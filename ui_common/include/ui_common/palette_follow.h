#pragma once

#include <functional>

class QWidget;

namespace vardelo::ui {

// Runs apply on the widget now and again after every change of the application palette (a
// theme switch), once the widgets around it follow the new palette. For widgets that set
// colours or a style sheet of their own, which would otherwise keep the old theme's colours.
void followPalette(QWidget* widget, std::function<void(QWidget*)> apply);

}  // namespace vardelo::ui
