/*
 * Declares two modal form dialogs, each a thin view on a shared model, and the functions that open
 * them. User input is written to the model, and the private showModel() brings the model's state
 * back to the widgets. The accessors hand out the dialog's own widgets, so their pointers are good
 * only as long as the dialog is.
 */
#pragma once

// "Create a resource" and "Create New Bucket": the small form dialogs that the scope dialog
// opens next to its resource and bucket lists. Their rules and requests live in the models.

#include <functional>
#include <memory>

#include "screens/scope_mgmt/storage_dialog_models.h"
#include "services/page_services.h"
#include "widgets/titled_dialog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vardelo {

class InlineErrorMessage;

// Form for a new object store. It has one rule message for each of the four checked fields;
// region, type and the public box have none, and errors about the whole request go to the error
// line.
class ResourceDialog : public TitledDialog {
    Q_OBJECT
  public:
    ResourceDialog(std::shared_ptr<ResourceDialogModel> model, QWidget* parent);
    ~ResourceDialog() override;

    // Dereferences model_ without a check, so the dialog must be built with a non-null model.
    ResourceDialogModel& model() { return *model_; }
    QLineEdit* nameField() const { return name_; }
    QComboBox* typeField() const { return type_; }
    QLineEdit* endpointField() const { return endpoint_; }
    QLineEdit* regionField() const { return region_; }
    QLineEdit* accessKeyField() const { return accessKey_; }
    QLineEdit* secretKeyField() const { return secretKey_; }
    QCheckBox* publicBox() const { return public_; }
    QPushButton* submitButton() const { return submit_; }
    QPushButton* cancelButton() const { return cancel_; }
    InlineErrorMessage* errorLine() const { return error_; }

  private:
    void showModel();

    // Shared, because the model may have to outlive the dialog; the destructor marks it closed
    // first.
    std::shared_ptr<ResourceDialogModel> model_;
    QLineEdit* name_;
    QComboBox* type_;
    QLineEdit* endpoint_;
    QLineEdit* region_;
    QLineEdit* accessKey_;
    QLineEdit* secretKey_;
    QCheckBox* public_;
    // Filled and cleared by showModel() from the model's field errors.
    QLabel* nameError_;
    QLabel* endpointError_;
    QLabel* accessKeyError_;
    QLabel* secretKeyError_;
    InlineErrorMessage* error_;
    QPushButton* cancel_;
    QPushButton* submit_;
};

// Form for a new bucket. The resource it belongs to comes with the model and is shown as a fixed
// line, not as a choice.
class NewBucketDialog : public TitledDialog {
    Q_OBJECT
  public:
    // Tooltip of the info icon beside the public box, defined in the source file.
    static const QString kPublicInfo;

    NewBucketDialog(std::shared_ptr<NewBucketDialogModel> model, QWidget* parent);
    ~NewBucketDialog() override;

    NewBucketDialogModel& model() { return *model_; }
    QLabel* resourceLine() const { return resource_; }
    QLineEdit* nameField() const { return name_; }
    QCheckBox* publicBox() const { return public_; }
    QLabel* publicInfo() const { return info_; }
    QLabel* nameError() const { return nameError_; }
    QPushButton* createButton() const { return create_; }
    QPushButton* cancelButton() const { return cancel_; }
    InlineErrorMessage* errorLine() const { return error_; }

  private:
    void showModel();

    std::shared_ptr<NewBucketDialogModel> model_;
    QLabel* resource_;
    QLineEdit* name_;
    QCheckBox* public_;
    QLabel* info_;
    QLabel* nameError_;
    InlineErrorMessage* error_;
    QPushButton* cancel_;
    QPushButton* create_;
};

// Both open modal above `from`; onSuccess runs after a creation. Their requests go through
// the services' gateway.
ResourceDialog* openAddResourceDialog(QWidget* from, std::function<void()> onSuccess,
                                      const PageServices& services);
// Takes `resource` by value and moves it into the model, so the dialog does not depend on the
// caller's list staying unchanged.
NewBucketDialog* open_new_bucket_dialog(QWidget* from, std::function<void()> onSuccess,
                                        kaplet_client::S3ResourceRead resource,
                                        const PageServices& services);

}  // namespace vardelo
