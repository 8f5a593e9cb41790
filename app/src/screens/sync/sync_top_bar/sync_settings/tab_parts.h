#pragma once

// Parts the settings tabs share: the framed "About …" panel that opens a tab (an info icon,
// a semi-bold title and the explanation under it), and the page shown when a load failed.

#include <QColor>
#include <QString>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

namespace vardelo::sync_settings {

// The tabs' marks for what is on (active, valid) and the delete actions, in the current theme.
QColor markGreen();
QColor markRed();
// The warning tone of the tabs' notices and their frame's style sheet (object name `name`).
QColor warningTone();
QString warningFrameStyle(const QString& name);

QFrame* makeInfoPanel(const QString& title, const QString& text, QWidget* parent);

// The error icon at the given size over the red message ("errorText") and a Retry button
// ("retry"), centred; its colours follow a theme switch.
struct ErrorPage {
    QWidget* page;
    QLabel* text;
    QPushButton* retry;
};
ErrorPage makeErrorPage(int iconSize, QWidget* parent);

}  // namespace vardelo::sync_settings
