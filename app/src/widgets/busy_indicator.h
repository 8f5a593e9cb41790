#pragma once

// The program's busy indicator while something loads: an indeterminate bar 160 wide,
// without text.

#include <QProgressBar>

class QWidget;

namespace vardelo {

QProgressBar* busyBar(QWidget* parent = nullptr);
// A page with the busy bar in its centre.
QWidget* busyPage(QWidget* parent);

}  // namespace vardelo
