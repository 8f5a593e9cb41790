#include "ui_common/plain_label.h"

#include "ui_common/plain_text.h"

namespace vardelo::ui {

namespace {
constexpr char kLabelFullText[] = "fullText";
constexpr int kLongestLine = 120;
}  // namespace

QLabel* plainLabel(const QString& text, QWidget* parent, const char* objectName) {
    auto* label = new QLabel(parent);
    if (objectName) label->setObjectName(QLatin1String(objectName));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    setPlainText(label, text);
    return label;
}

QLabel* shortPlainLabel(const QString& text, int limit, QWidget* parent, const char* objectName) {
    const QString shown = shownText(text, limit);
    QLabel* label = plainLabel(shown, parent, objectName);
    if (shown.size() != text.size()) {
        label->setProperty(kLabelFullText, text);
        setPlainToolTip(label, text);
    }
    return label;
}

void setPlainText(QLabel* label, const QString& text) {
    if (!label) return;
    label->setTextFormat(Qt::PlainText);
    const QString shown = labelText(text);
    // A text longer than a line wraps, whatever the label was made for: one line of it would
    // widen the dialog or window past the screen.
    if (shown.size() > kLongestLine && !label->wordWrap()) label->setWordWrap(true);
    // Only a cut or broken text keeps its whole form aside; the usual short one costs nothing.
    label->setProperty(kLabelFullText, shown == text ? QVariant() : QVariant(text));
    if (label->text() != shown) label->setText(shown);
}

QString displayedText(const QLabel* label) {
    return label ? label->text().remove(QChar(0x200b)) : QString();
}

QString fullText(const QLabel* label) {
    if (!label) return {};
    const QVariant whole = label->property(kLabelFullText);
    return whole.isValid() ? whole.toString() : label->text();
}

}  // namespace vardelo::ui
