#include "screens/router.h"

#include <stdexcept>

#include "screens/placeholder_page.h"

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

RouteTable applicationRoutes() {
    RouteTable table;
    // The pages of these routes replace the placeholders as they are built.
    table.set(kRouteLogin, [] { return new PlaceholderPage(kRouteLogin, QObject::tr("Sign in")); });
    table.set(kRouteServerSelection, [] {
        return new PlaceholderPage(kRouteServerSelection, QObject::tr("Server selection"));
    });
    table.set(kRouteHomepage,
              [] { return new PlaceholderPage(kRouteHomepage, QObject::tr("Home")); });
    return table;
}

}  // namespace vardelo
