#include "screens/router.h"

#include <stdexcept>

#include "screens/home/home_route.h"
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
    for (const auto& [name, builder] : builders_) names << name;
    return names;
}

RouteTable applicationRoutes() { return applicationRoutes(SignInContext{}); }

RouteTable applicationRoutes(const SignInContext& signIn) {
    RouteTable table;
    // The connection notice is the outermost wrapper of each routed screen.
    table.set(kRouteLogin, [signIn] { return new ConnectionAwareWidget(new LoginPage(signIn)); });
    table.set(kRouteServerSelection, [signIn] { return new ConnectionAwareWidget(new ServerSelectionWidget(signIn)); });
    table.set(kRouteHomepage, [] { return new ConnectionAwareWidget(buildHomeRoute()); });
    return table;
}

}  // namespace vardelo
