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
    box->addItem(outsideLine(name, kChoiceNameLimit), data);
    box->setItemData(box->count() - 1, plainToolTip(name), Qt::ToolTipRole);
}

}  // namespace vardelo::ui
