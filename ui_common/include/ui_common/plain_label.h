#pragma once

#include <QLabel>
#include <QString>

namespace vardelo::ui {

// A word-wrapped label that shows its text as plain text, never as rich text: texts from a
// server, an agent or a file go through it. It lays out a bounded prefix of the text that can
// wrap anywhere (labelText), so a megabyte or a long word neither freezes nor widens it.
QLabel* plainLabel(const QString& text, QWidget* parent, const char* objectName = nullptr);

// A plainLabel for a name in a row or summary: at most limit characters, and a plain tooltip
// with more of a longer text.
QLabel* shortPlainLabel(const QString& text, int limit, QWidget* parent,
                        const char* objectName = nullptr);

// The same bound for a label's later texts: QLabel::setText lays out whatever it is given.
// The whole text stays in the label's "fullText" property.
void setPlainText(QLabel* label, const QString& text);
// What the label shows, without the break marks it was given to wrap anywhere.
QString displayedText(const QLabel* label);
// The whole text last given to setPlainText or plainLabel (the label's own text otherwise).
QString fullText(const QLabel* label);

}  // namespace vardelo::ui
