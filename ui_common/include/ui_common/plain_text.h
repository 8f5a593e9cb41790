#pragma once

#include <QString>
#include <Qt>

class QFontMetrics;
class QFontMetricsF;
class QWidget;

namespace vardelo::ui {

// The most characters of one text that a label, tile, tab or tooltip lays out; laying out a
// megabyte of word-wrapped text freezes the window for seconds.
inline constexpr int kShownTextLimit = 2000;

// The text itself when short enough, else its first limit characters and "…", with the
// characters that could reorder or hide it shown as their codes (outsideText). Only for
// what is shown: editors and copies keep the whole text.
QString shownText(const QString& text, int limit = kShownTextLimit);

// Zero-width spaces inside every run of more than 40 characters without a space (one every 24),
// so that a long name, identifier or address wraps instead of widening its label, tooltip or
// dialog; shorter runs stay as they are.
QString withBreakOpportunities(const QString& text);

// A count as the screens say it, with thousands separators: "100,000".
QString countText(qint64 count);

// What a label lays out of a text: its bounded prefix, able to wrap anywhere.
QString labelText(const QString& text, int limit = kShownTextLimit);

// QFontMetrics::elidedText of a bounded prefix: eliding shapes all of the text it is given, a
// megabyte at every paint otherwise.
QString elidedLine(const QFontMetrics& metrics, const QString& text, Qt::TextElideMode mode,
                   int width);
QString elidedLine(const QFontMetricsF& metrics, const QString& text, Qt::TextElideMode mode,
                   qreal width);

// A tooltip that Qt shows literally: Qt takes any tooltip that looks like markup as rich text
// (and loads its images from disk), so the text goes in escaped, capped, and with its line
// breaks kept. Empty stays empty, so no tooltip shows.
QString plainToolTip(const QString& text);
void setPlainToolTip(QWidget* widget, const QString& text);

// A button text whose '&' shows as itself instead of marking a mnemonic.
QString buttonText(const QString& text);

}  // namespace vardelo::ui
