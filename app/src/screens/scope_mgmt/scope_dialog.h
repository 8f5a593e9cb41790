#pragma once

// The scope dialog: name, description, the storage line of an existing scope or the
// resource and bucket rows of a new one, "Archived", the schema chooser, the groups and the
// users. "Close" and "Submit"; the model holds the state and runs the save.

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "screens/scope_mgmt/scope_dialog_model.h"
#include "services/page_services.h"
#include "widgets/titled_dialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace vardelo {

class GroupMultiSelectionDropdown;
class ToggleSwitch;
namespace scopes {
class UserSelectionSearchBar;
}

class ScopeDialog : public TitledDialog {
    Q_OBJECT
  public:
    static constexpr int kContentWidth = 800;
    static constexpr int kUsersHeight = 500;
    // The body's height where the window has the room.
    static constexpr int kBodyHeight = 560;

    // The services open the resource and bucket dialogs.
    ScopeDialog(const PageServices& services, std::shared_ptr<ScopeDialogModel> model,
                QWidget* parent);
    ~ScopeDialog() override;

    ScopeDialogModel& model() { return *model_; }
    QPushButton* closeButton() const { return close_; }
    QPushButton* submitButton() const { return submit_; }
    // The progress, the "Error: " text or the form: whichever shows.
    QWidget* currentContent() const;
    QLabel* errorView() const { return error_; }
    QWidget* form() const { return form_; }
    // Parts of the form (none before it is built, or when the mode has none).
    QLineEdit* nameField() const { return name_; }
    QLineEdit* descriptionField() const { return description_; }
    QLabel* uuidLine() const { return uuidLine_; }
    QLabel* storageLine() const { return storageLine_; }
    QComboBox* resourceBox() const { return resourceBox_; }
    QToolButton* addResourceButton() const { return addResource_; }
    QLabel* resourceText() const { return resourceText_; }
    QComboBox* bucketBox() const { return bucketBox_; }
    QToolButton* addBucketButton() const { return addBucket_; }
    QLabel* bucketText() const { return bucketText_; }
    ToggleSwitch* archivedSwitch() const { return archived_; }
    QComboBox* schemaBox() const { return schemaBox_; }
    GroupMultiSelectionDropdown* groups() const { return groups_; }
    scopes::UserSelectionSearchBar* users() const { return users_; }
    // Asks before it drops unsaved edits.

  private:
    void buildForm();
    void showModel();
    void showResources();
    void showBuckets();
    void showSchemas();
    void showGroups();

    PageServices services_;
    std::shared_ptr<ScopeDialogModel> model_;
    QStackedWidget* stack_;
    QWidget* progress_;
    QLabel* error_;
    QWidget* form_ = nullptr;
    QVBoxLayout* formColumn_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* description_ = nullptr;
    QLabel* uuidLine_ = nullptr;
    QLabel* storageLine_ = nullptr;
    QStackedWidget* resourceRow_ = nullptr;
    QComboBox* resourceBox_ = nullptr;
    QToolButton* addResource_ = nullptr;
    QLabel* resourceText_ = nullptr;
    QStackedWidget* bucketRow_ = nullptr;
    QComboBox* bucketBox_ = nullptr;
    QToolButton* addBucket_ = nullptr;
    QLabel* bucketText_ = nullptr;
    ToggleSwitch* archived_ = nullptr;
    QStackedWidget* schemaRow_ = nullptr;
    QComboBox* schemaBox_ = nullptr;
    QWidget* groupsSection_ = nullptr;
    GroupMultiSelectionDropdown* groups_ = nullptr;
    scopes::UserSelectionSearchBar* users_ = nullptr;
    QPushButton* close_;
    QPushButton* submit_;
    std::vector<kaplet_client::S3ResourceRead> shownResources_;
    std::vector<kaplet_client::S3BucketRead> shownBuckets_;
    bool schemasShown_ = false;
};

// Opens the dialog above `from` (modal) and starts its loads; with no scope it creates one.
// The callback (the page's reload) runs after each scope write that succeeded or was refused.
ScopeDialog* openAddScopeDialog(QWidget* from, std::function<void()> callback,
                                std::optional<kaplet_client::ScopeReadWithUsers> scope,
                                const PageServices& services);

}  // namespace vardelo
