#pragma once

// Parts the settings tabs share: the framed "About …" panel that opens a tab (an info icon,
// a semi-bold title and the explanation under it), and the page shown when a load failed.

#include <QString>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

namespace vardelo::sync_settings {

QFrame* makeInfoPanel(const QString& title, const QString& text, QWidget* parent);

// The error icon at the given size over the red message ("errorText") and a Retry button
// ("retry"), centred.
struct ErrorPage {
    QWidget* page;
    QLabel* text;
    QPushButton* retry;
};
ErrorPage makeErrorPage(int iconSize, QWidget* parent);

}  // namespace vardelo::sync_settings
