#include "ui_common/plain_text.h"

#include <QTextDocument>
#include <QWidget>

#include <algorithm>

#include "ui_common/outside_text.h"

namespace vardelo::ui {

QString shownText(const QString& text, int limit) {
    if (limit < 1) return outsideText(text);
    // Only the part that can show is looked at: a megabyte stays a megabyte of work here.
    const bool longer = text.size() > limit;
    // One character past the cut, so that a joiner just before it still sees what it joins.
    const QString shown = outsideText(longer ? text.left(limit + 1) : text);
    if (!longer && shown.size() <= limit) return shown;
    // Never cut a surrogate pair in two.
    qsizetype end = std::min<qsizetype>(limit, shown.size());
    if (shown.at(end - 1).isHighSurrogate()) --end;
    return shown.left(end) + QChar(0x2026);
}

namespace {

constexpr int kLongestUnbrokenRun = 40;

// A zero-width space after every kLongestUnbrokenRun characters of a run without spaces, so
// that a long name or address wraps instead of making the tooltip wider than the screen.
QString withBreakOpportunities(const QString& text) {
    QString out;
    out.reserve(text.size() + text.size() / kLongestUnbrokenRun);
    int run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        out.append(c);
        if (c.isSpace()) {
            run = 0;
            continue;
        }
        if (c.isHighSurrogate()) continue;  // break after the whole pair only
        if (++run >= kLongestUnbrokenRun && i + 1 < text.size() && !text.at(i + 1).isSpace()) {
            out.append(QChar(0x200b));
            run = 0;
        }
    }
    return out;
}

}  // namespace

QString plainToolTip(const QString& text) {
    if (text.isEmpty()) return {};
    // Runs of spaces stay as they are; long lines still wrap, long words too.
    QString kept = withBreakOpportunities(shownText(text));
    kept.replace(QStringLiteral("  "), QStringLiteral(" \u00a0"));
    return Qt::convertFromPlainText(kept, Qt::WhiteSpaceNormal);
}

void setPlainToolTip(QWidget* widget, const QString& text) {
    if (widget) widget->setToolTip(plainToolTip(text));
}

QString buttonText(const QString& text) {
    QString out = text;
    out.replace(u'&', QStringLiteral("&&"));
    return out;
}

}  // namespace vardelo::ui
