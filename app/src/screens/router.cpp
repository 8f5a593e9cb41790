/*
 * Maps route names to functions that build a new page on demand. One overload of
 * applicationRoutes() turns the services into a sign-in context and a home builder and hands both
 * to the other, which fills the table. No page exists until build() is called for its name.
 */
#include "screens/router.h"

#include <stdexcept>

#include "screens/home/home_route.h"
#include "screens/periphery/version_checker_widget.h"
#include "screens/sign_in/login_page.h"
#include "screens/sign_in/server_selection_page.h"
#include "screens/sign_in/sign_in_context.h"
#include "widgets/connection_aware_widget.h"

namespace vardelo {

QWidget* RouteTable::build(const QString& route) const {
    auto it = builders_.find(route);
    if (it == builders_.end()) throw std::out_of_range("no route " + route.toStdString());
    return it->second();
}

QStringList RouteTable::routes() const {
    QStringList names;
    // The names come out in the map's key order, not in the order they were set.
    for (const auto& [name, builder] : builders_) names << name;
    return names;
}

RouteTable applicationRoutes(const PageServices& services) {
    // The builder stays in the table and runs after this call has returned, so it holds services
    // by copy; a captured reference to the parameter could dangle.
    return applicationRoutes(SignInContext{services.session},
                             [services] { return buildHomeRoute(services); });
}

namespace {

// The connection notice is the outermost wrapper of each routed screen; the routed page
// (what the window reports as its current page) carries its route's name.
QWidget* routed(const QString& route, QWidget* page) {
    auto* wrapper = new ConnectionAwareWidget(page);
    wrapper->setObjectName(route);
    return wrapper;
}

}  // namespace

RouteTable applicationRoutes(const SignInContext& signIn, RouteTable::Builder homeRoute) {
    RouteTable table;
    table.set(kRouteLogin, [signIn] {
        return routed(kRouteLogin, new VersionCheckerWidget(new LoginPage(signIn)));
    });
    table.set(kRouteServerSelection, [signIn] {
        return routed(kRouteServerSelection, new ServerSelectionWidget(signIn));
    });
    // homeRoute is copied into the builder for the same reason, as the parameter ends with this
    // call.
    table.set(kRouteHomepage, [homeRoute] {
        return routed(kRouteHomepage, new VersionCheckerWidget(homeRoute()));
    });
    return table;
}

}  // namespace vardelo
