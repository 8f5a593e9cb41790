#pragma once

// A plain-text label in the bold of its font, for the row names of detail panels and dialogs.

#include <QFont>
#include <QLabel>
#include <QString>

#include "ui_common/plain_label.h"

namespace vardelo {

inline QLabel* boldLabel(const QString& text, QWidget* parent) {
    QLabel* label = ui::plainLabel(text, parent);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

}  // namespace vardelo
