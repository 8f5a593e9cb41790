#pragma once

// The pages of the home page and which of them each role sees.

#include <QIcon>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "kaplet_client/records/users.hpp"

class QWidget;

namespace vardelo {

enum class PageId {
    browser,
    scopeMgmt,
    schemaMgmt,
    usersAndGroupsMgmt,
    GroupsMgmt,
    logs,
    syncAgent,
    userMe
};

// One entry of the page table.
struct Page {
    PageId id;
    QString label;
    // A Material icon by name, or a Material Symbols code point when name is empty.
    QString materialName;
    char32_t symbolCodePoint = 0;
    bool mirrorInRtl = false;
    QIcon icon(const QColor& color = {}) const;
};

// The eight pages, process-wide constants. Their views are made per home page through the
// PageViews it is handed, since a widget can sit in only one window tree.
struct VardeloPages {
    static const Page& browser();
    static const Page& scopeMgmt();
    static const Page& schemaMgmt();
    static const Page& usersAndGroupsMgmt();
    static const Page& GroupsMgmt();
    static const Page& logs();
    static const Page& syncAgent();
    static const Page& userMe();
    static const Page& byId(PageId id);
};

// The pages of a role, in title-bar order; none or any other role gives the user's.
std::vector<Page> pagesForRole(const std::optional<kaplet_client::Role>& role);

// Builds the view of a page, or none; handed to the home page by whoever builds it.
using PageViews = std::function<QWidget*(PageId id, QWidget* parent)>;
// The view that views builds for the page; a page it builds none for (or without views)
// gets a plainly labelled placeholder.
QWidget* buildPageView(PageId id, QWidget* parent, const PageViews& views);

}  // namespace vardelo
