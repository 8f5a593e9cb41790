#pragma once

// Parts the settings tabs share: the framed "About …" panel that opens a tab (an info icon,
// a semi-bold title and the explanation under it), and their marks' colours.

#include <QColor>
#include <QString>

class QFrame;
class QWidget;

namespace vardelo::sync_settings {

// The tabs' marks for what is on (active, valid) and the delete actions, in the current theme.
QColor markGreen();
QColor markRed();
// The warning tone of the tabs' notices and their frame's style sheet (object name `name`).
QColor warningTone();
QString warningFrameStyle(const QString& name);

QFrame* makeInfoPanel(const QString& title, const QString& text, QWidget* parent);

}  // namespace vardelo::sync_settings
