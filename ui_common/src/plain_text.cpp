#include "ui_common/plain_text.h"

#include <QFontMetrics>
#include <QLocale>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>

#include "ui_common/outside_text.h"

namespace vardelo::ui {

QString countText(qint64 count) {
    QLocale english(QLocale::English, QLocale::UnitedStates);
    english.setNumberOptions(QLocale::DefaultNumberOptions);
    return english.toString(count);
}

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
constexpr int kBreakEvery = 24;

}  // namespace

QString withBreakOpportunities(const QString& text) {
    // Runs up to kLongestUnbrokenRun stay whole (an identifier or address copied from the
    // label stays the same text); a longer run gets a zero-width space every kBreakEvery
    // characters, so even wide letters wrap within a narrow dialog.
    QString out;
    out.reserve(text.size() + text.size() / kBreakEvery);
    qsizetype runStart = 0;
    const auto flushRun = [&](qsizetype end) {
        if (end - runStart <= kLongestUnbrokenRun) {
            out.append(QStringView(text).mid(runStart, end - runStart));
            return;
        }
        int sinceBreak = 0;
        for (qsizetype i = runStart; i < end; ++i) {
            out.append(text.at(i));
            if (text.at(i).isHighSurrogate()) continue;  // break after the whole pair only
            if (++sinceBreak >= kBreakEvery && i + 1 < end) {
                out.append(QChar(0x200b));
                sinceBreak = 0;
            }
        }
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!text.at(i).isSpace()) continue;
        flushRun(i);
        out.append(text.at(i));
        runStart = i + 1;
    }
    flushRun(text.size());
    return out;
}

QString labelText(const QString& text, int limit) {
    return withBreakOpportunities(shownText(text, limit));
}

QString elidedLine(const QFontMetrics& metrics, const QString& text, Qt::TextElideMode mode,
                   int width) {
    return metrics.elidedText(shownText(text), mode, width);
}

QString elidedLine(const QFontMetricsF& metrics, const QString& text, Qt::TextElideMode mode,
                   qreal width) {
    return metrics.elidedText(shownText(text), mode, width);
}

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
