#pragma once

// Web and e-mail addresses found in plain text, so a view can show them as links without
// reading the text as markup.

#include <QString>
#include <QUrl>
#include <vector>

namespace vardelo::platform {

struct TextLink {
    int start = 0;
    int length = 0;
    // The address as written in the text.
    QString text;
    // What a click opens: http(s) as written, "www." given https, e-mail as mailto.
    QUrl url;
};

// The addresses of the text in order, not overlapping. Trailing sentence punctuation and
// an unmatched closing bracket are not part of an address.
std::vector<TextLink> findTextLinks(const QString& text);

}  // namespace vardelo::platform
