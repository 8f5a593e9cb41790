/*
 * Holds the table of home pages and turns a role into the ordered list of pages to show. Each
 * table entry is a single shared constant, and pagesForRole hands out copies of them. Icons are
 * drawn on request from an entry's name or code point, and views come from the caller's factory,
 * with a labelled placeholder when it gives none.
 */
#include "screens/home/vardelo_pages.h"

#include <QGuiApplication>
#include <QTransform>

#include "widgets/home_icons.h"
#include "widgets/placeholder_page.h"

namespace vardelo {

QIcon Page::icon(const QColor& color) const {
    // A non-empty name wins over the code point, which is read only when the name is empty.
    QIcon base = materialName.isEmpty() ? homeMaterialSymbol(symbolCodePoint, color, 18)
                                        : homeMaterialIcon(materialName, color, 18);
    if (!mirrorInRtl || QGuiApplication::layoutDirection() != Qt::RightToLeft) return base;
    // The scale of -1 flips left and right only; transformed() moves the result back into view, so
    // the icon stays 18 wide.
    QPixmap mirrored = base.pixmap(18, 18).transformed(QTransform().scale(-1, 1));
    return QIcon(mirrored);
}

// Built on the first call and kept until the program ends, so the reference can be held; the other
// entries work the same way.
const Page& VardeloPages::browser() {
    static const Page page{PageId::browser, QStringLiteral("Vardelo"),
                           QStringLiteral("show_chart")};
    return page;
}
const Page& VardeloPages::scopeMgmt() {
    static const Page page{PageId::scopeMgmt, QStringLiteral("Scope management"),
                           QStringLiteral("layers")};
    return page;
}
const Page& VardeloPages::schemaMgmt() {
    static const Page page{PageId::schemaMgmt, QStringLiteral("Schema Management"),
                           QStringLiteral("schema")};
    return page;
}
const Page& VardeloPages::usersAndGroupsMgmt() {
    static const Page page{PageId::usersAndGroupsMgmt, QStringLiteral("Users & Groups"),
                           QStringLiteral("groups")};
    return page;
}
const Page& VardeloPages::GroupsMgmt() {
    static const Page page{PageId::GroupsMgmt, QStringLiteral("Groups Management"),
                           QStringLiteral("groups")};
    return page;
}
const Page& VardeloPages::logs() {
    // The empty name selects the code point, and the final true flips the icon in right-to-left
    // layouts.
    static const Page page{PageId::logs, QStringLiteral("Logs"), QString(), 0xEF42, true};
    return page;
}
const Page& VardeloPages::syncAgent() {
    static const Page page{PageId::syncAgent, QStringLiteral("Sync Agent"), QString(), 0xE627};
    return page;
}
const Page& VardeloPages::userMe() {
    static const Page page{PageId::userMe, QStringLiteral("Your account"),
                           QStringLiteral("person")};
    return page;
}

const Page& VardeloPages::byId(PageId id) {
    switch (id) {
        case PageId::browser:
            return browser();
        case PageId::scopeMgmt:
            return scopeMgmt();
        case PageId::schemaMgmt:
            return schemaMgmt();
        case PageId::usersAndGroupsMgmt:
            return usersAndGroupsMgmt();
        case PageId::GroupsMgmt:
            return GroupsMgmt();
        case PageId::logs:
            return logs();
        case PageId::syncAgent:
            return syncAgent();
        case PageId::userMe:
            return userMe();
    }
    // Reached only by a value outside the enum, since each page has its case above.
    return browser();
}

// Each list starts with the browser, so index 0 is valid for any role. The superuser gets seven
// pages; the admin gets six, without the logs; the scope admin also gets six, with GroupsMgmt in
// place of usersAndGroupsMgmt. An unset role equals none of the three and falls through to the
// last list of three pages.
std::vector<Page> pagesForRole(const std::optional<kaplet_client::Role>& role) {
    using kaplet_client::Role;
    using P = VardeloPages;
    if (role == Role::superuser)
        return {P::browser(), P::scopeMgmt(), P::schemaMgmt(), P::usersAndGroupsMgmt(),
                P::logs(),    P::syncAgent(), P::userMe()};
    if (role == Role::admin)
        return {P::browser(),   P::scopeMgmt(), P::schemaMgmt(), P::usersAndGroupsMgmt(),
                P::syncAgent(), P::userMe()};
    if (role == Role::scopeAdmin)
        return {P::browser(),    P::scopeMgmt(), P::schemaMgmt(),
                P::GroupsMgmt(), P::syncAgent(), P::userMe()};
    return {P::browser(), P::syncAgent(), P::userMe()};
}

QWidget* buildPageView(PageId id, QWidget* parent, const PageViews& views) {
    if (views) {
        // A null from the factory is not an error: it leads on to the placeholder, so the caller
        // gets a widget either way.
        if (QWidget* view = views(id, parent)) return view;
    }
    const Page& page = VardeloPages::byId(id);
    auto* placeholder = new PlaceholderPage(QString(), page.label, parent);
    placeholder->setObjectName(QStringLiteral("pagePlaceholder"));
    return placeholder;
}

}  // namespace vardelo
