/*
 * A dialog around a dataset list that hands one picked dataset back through a future. Each
 * constructor makes the list model first, then the list that reads it, and then calls build() to
 * lay them out. A pick stores the dataset and accepts the dialog; the finished signal then
 * resolves the promise, with an empty pointer when the dialog was cancelled.
 */
#include "screens/browser/copy_from.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "gateway/dataset_refresh.h"
#include "models/ds_list_notifier.h"
#include "models/query_selection.h"
#include "screens/browser/measurement_list.h"
#include "screens/browser/measurement_list_state.h"
#include "services/page_services.h"
#include "widgets/dialog_keys.h"

namespace vardelo {

CopyFromDatasetDialog::CopyFromDatasetDialog(const PageServices& services, QWidget* parent)
    : QDialog(parent), model_(std::make_unique<DsListNotifier>()) {
    pressFocusedButtonOnEnter(this);
    list_ = new MeasurementList(*model_, nullptr, true, [this](const DatasetDBPtr& d) { pick(d); },
                                services, this);
    build();
}

CopyFromDatasetDialog::CopyFromDatasetDialog(const DatasetRefresh& datasets,
                                             QuerySelectionNotifier& selection,
                                             const MeasurementListSources& sources, QWidget* parent)
    : QDialog(parent), model_(std::make_unique<DsListNotifier>()) {
    pressFocusedButtonOnEnter(this);
    list_ = new MeasurementList(*model_, nullptr, true, [this](const DatasetDBPtr& d) { pick(d); },
                                datasets, selection, sources, this);
    build();
}

// Members are destroyed before QDialog deletes its child widgets, so model_ would go before the
// list if the list were left to the parent. Deleting a child also takes it off its parent, so it
// is not deleted twice.
CopyFromDatasetDialog::~CopyFromDatasetDialog() {
    // The list reads its model until it is gone.
    delete list_;
}

void CopyFromDatasetDialog::build() {
    setObjectName(QStringLiteral("copyFromDatasetDialog"));
    setWindowTitle(QStringLiteral("Copy attributes from dataset"));
    auto* layout = new QVBoxLayout(this);
    list_->setFixedSize(kListSize, kListSize);
    layout->addWidget(list_);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* cancel =
        buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    // Buttons in a dialog are auto-default, and Enter pressed elsewhere could otherwise trigger
    // Cancel.
    cancel->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void CopyFromDatasetDialog::pick(const DatasetDBPtr& dataset) {
    // Stored before accept(), because the finished handler reads picked() while accept() is still
    // running.
    picked_ = dataset;
    accept();
}

rest::Future<DatasetDBPtr> showCopyFromDatasetDialog(const PageServices& services,
                                                     QWidget* context) {
    rest::Promise<DatasetDBPtr> promise;
    auto* dialog = new CopyFromDatasetDialog(services, context ? context->window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, promise](int result) {
        promise.resolve(result == QDialog::Accepted ? dialog->picked() : DatasetDBPtr());
    });
    // Returns at once, with the future still open until the dialog finishes.
    dialog->open();
    return promise.future();
}

}  // namespace vardelo
