#pragma once

#include <QString>

class QWidget;

namespace vardelo::ui {

// The most characters of one text that a label, tile, tab or tooltip lays out; laying out a
// megabyte of word-wrapped text freezes the window for seconds.
inline constexpr int kShownTextLimit = 2000;

// The text itself when short enough, else its first limit characters and "…", with the
// characters that could reorder or hide it shown as their codes (outsideText). Only for
// what is shown: editors and copies keep the whole text.
QString shownText(const QString& text, int limit = kShownTextLimit);

// A tooltip that Qt shows literally: Qt takes any tooltip that looks like markup as rich text
// (and loads its images from disk), so the text goes in escaped, capped, and with its line
// breaks kept. Empty stays empty, so no tooltip shows.
QString plainToolTip(const QString& text);
void setPlainToolTip(QWidget* widget, const QString& text);

// A button text whose '&' shows as itself instead of marking a mnemonic.
QString buttonText(const QString& text);

}  // namespace vardelo::ui
