#pragma once

// A secret shown once (a new API token): selectable plain text that breaks anywhere, since a
// token has no blanks and breaks at its dashes would hide the rest, as wide as given and as
// high as all its lines (up to eight, scrolling beyond). A label would wrap it at a dash and
// show the first line only.

#include <QFont>
#include <QString>

#include <optional>

class QTextEdit;
class QWidget;

namespace vardelo {

// In the font given (else the parent's), measured in it.
QTextEdit* secretTextField(const QString& text, int width, QWidget* parent,
                           const std::optional<QFont>& font = std::nullopt);

}  // namespace vardelo
