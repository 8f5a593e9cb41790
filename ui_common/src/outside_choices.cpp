#include "ui_common/outside_choices.h"

#include <QAbstractItemView>
#include <QComboBox>

#include "ui_common/outside_text.h"
#include "ui_common/plain_text.h"

namespace vardelo::ui {

void prepareOutsideChoices(QComboBox* box) {
    if (!box) return;
    // Sized by a few characters, not by the entries: a long name would widen the dialog.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(12);
    box->view()->setTextElideMode(Qt::ElideRight);
}

void addOutsideChoice(QComboBox* box, const QString& name, const QVariant& data) {
    if (!box) return;
    // An entry is one line: its breaks show as codes too.
    QString shown = outsideName(name, kChoiceNameLimit);
    for (const char16_t c : {u'\n', u'\r', u'\t'})
        shown.replace(QChar(c), QStringLiteral("<U+%1>").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper());
    box->addItem(shown, data);
    box->setItemData(box->count() - 1, plainToolTip(name), Qt::ToolTipRole);
}

}  // namespace vardelo::ui
