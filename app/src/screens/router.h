#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <map>

#include "core/navigator.h"
#include "core/routes.h"
#include "services/page_services.h"

namespace vardelo {

// Named routes and the builders of their pages; each push builds a new page.
class RouteTable {
  public:
    using Builder = std::function<QWidget*()>;

    void set(const QString& route, Builder builder) { builders_[route] = std::move(builder); }
    bool contains(const QString& route) const { return builders_.count(route) != 0; }
    // Throws std::out_of_range for a route that is not in the table.
    QWidget* build(const QString& route) const;
    QStringList routes() const;

  private:
    std::map<QString, Builder> builders_;
};

struct SignInContext;

// The application's routes: "/login" and "/server_selection" (the sign-in pages, over the
// given context) and "/homepage", whose page homeRoute builds.
RouteTable applicationRoutes(const SignInContext& signIn, RouteTable::Builder homeRoute);
// The same over the services: the sign-in pages over their session, the home route over
// them without page views.
RouteTable applicationRoutes(const PageServices& services);

}  // namespace vardelo
