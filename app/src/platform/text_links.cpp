/*
 * Finds web and e-mail addresses with one regular expression, then trims sentence punctuation from
 * web matches and builds a URL for each. Matches that are empty after trimming or give an invalid
 * URL are left out.
 */
#include "platform/text_links.h"

#include <QRegularExpression>

namespace vardelo::platform {

namespace {

// Drops what usually ends the sentence around an address rather than the address itself.
int trimmedLength(const QString& candidate) {
    int n = static_cast<int>(candidate.size());
    while (n > 0) {
        const QChar c = candidate.at(n - 1);
        if (QStringLiteral(".,;:!?'\"").contains(c)) {
            --n;
            continue;
        }
        if (c == u')' || c == u']') {
            const QChar open = c == u')' ? u'(' : u'[';
            const QStringView head = QStringView(candidate).left(n);
            if (head.count(open) < head.count(c)) {
                --n;
                continue;
            }
        }
        break;
    }
    return n;
}

}  // namespace

std::vector<TextLink> findTextLinks(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral(
            R"((?<web>\b(?:https?://|www\.)[^\s<>"]+)|(?<mail>\b[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)*\.[A-Za-z]{2,}\b))"),
        QRegularExpression::CaseInsensitiveOption);
    std::vector<TextLink> links;
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        TextLink link;
        if (m.capturedLength(QStringLiteral("web")) > 0) {
            const QString raw = m.captured(QStringLiteral("web"));
            const int n = trimmedLength(raw);
            link.start = static_cast<int>(m.capturedStart(QStringLiteral("web")));
            link.text = raw.left(n);
            const bool bare = link.text.startsWith(QStringLiteral("www."), Qt::CaseInsensitive);
            // "www." alone or "http://" alone is no address.
            if (bare ? link.text.size() <= 4
                     : !link.text.contains(QStringLiteral("://")) ||
                           link.text.size() <= link.text.indexOf(QStringLiteral("://")) + 3)
                continue;
            link.url =
                QUrl(bare ? QStringLiteral("https://") + link.text : link.text, QUrl::TolerantMode);
        } else {
            link.start = static_cast<int>(m.capturedStart(QStringLiteral("mail")));
            link.text = m.captured(QStringLiteral("mail"));
            link.url = QUrl(QStringLiteral("mailto:") + link.text);
        }
        // Taken from the trimmed text, so start and length cover exactly what link.text holds.
        link.length = static_cast<int>(link.text.size());
        if (!link.url.isValid()) continue;
        links.push_back(std::move(link));
    }
    return links;
}

}  // namespace vardelo::platform
