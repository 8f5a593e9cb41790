#pragma once

// Showing an HTML text in a web page. The engine carries a page set from memory as a data
// address, which stops at 2 MB; a larger page goes through a file in the program's private
// pages folder (webPagesFolder) that lives as long as the page.

#include <QString>

class QWebEnginePage;

namespace vardelo::platform {

// Above this many bytes of UTF-8 the page goes through a temporary file (the data address
// is base64, a third longer than the page).
inline constexpr qsizetype kLargestInlinePage = 1'400'000;

// Set on the page before its own content is loaded: the load to let through, and the file
// address of a large page (an empty address for a page set from memory).
inline constexpr const char* kOwnLoadProperty = "vardeloOwnLoad";
inline constexpr const char* kOwnPageProperty = "vardeloOwnPage";

// Shows the text as "text/html" in UTF-8, without a base address. Throws
// std::runtime_error when a large page's temporary file cannot be written.
void setHtmlContent(QWebEnginePage* page, const QString& html);

}  // namespace vardelo::platform
