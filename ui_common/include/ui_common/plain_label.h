#pragma once

#include <QLabel>
#include <QString>

namespace vardelo::ui {

// A word-wrapped label that shows its text as plain text, never as rich text: texts from a
// server, an agent or a file go through it.
QLabel* plainLabel(const QString& text, QWidget* parent, const char* objectName = nullptr);

}  // namespace vardelo::ui
