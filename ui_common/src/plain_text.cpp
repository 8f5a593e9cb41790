#include "ui_common/plain_text.h"

#include <QTextDocument>
#include <QWidget>

namespace vardelo::ui {

QString shownText(const QString& text, int limit) {
    if (limit < 1 || text.size() <= limit) return text;
    // Never cut a surrogate pair in two.
    qsizetype end = limit;
    if (text.at(end - 1).isHighSurrogate()) --end;
    return text.left(end) + QChar(0x2026);
}

QString plainToolTip(const QString& text) {
    if (text.isEmpty()) return {};
    // Runs of spaces stay as they are; long lines still wrap.
    QString kept = shownText(text);
    kept.replace(QStringLiteral("  "), QStringLiteral(" \u00a0"));
    return Qt::convertFromPlainText(kept, Qt::WhiteSpaceNormal);
}

void setPlainToolTip(QWidget* widget, const QString& text) {
    if (widget) widget->setToolTip(plainToolTip(text));
}

QString buttonText(const QString& text) {
    QString out = text;
    out.replace(u'&', QStringLiteral("&&"));
    return out;
}

}  // namespace vardelo::ui
