#pragma once

#include <QString>

namespace vardelo {

// Changes the main window's page by route name (core/routes.h). The session and the
// features hold this interface; the shell's router implements it.
class Navigator {
  public:
    virtual ~Navigator() = default;
    // Replaces the current page by a new one built for the route.
    virtual void pushReplacementNamed(const QString& route) = 0;
    virtual QString currentRoute() const = 0;
};

// A layer over the window that a page put there (a tour's dimmer, a dialog's shade) carries
// this property set to true: it goes when the window replaces the page.
inline constexpr const char* kEndsWithPage = "vardeloEndsWithPage";
// What the window itself asks (before quitting) carries this one: no page change ends it.
inline constexpr const char* kOutlivesPage = "vardeloOutlivesPage";

}  // namespace vardelo
