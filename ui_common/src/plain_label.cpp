#include "ui_common/plain_label.h"

namespace vardelo::ui {

QLabel* plainLabel(const QString& text, QWidget* parent, const char* objectName) {
    auto* label = new QLabel(text, parent);
    if (objectName) label->setObjectName(QLatin1String(objectName));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

}  // namespace vardelo::ui
