#pragma once

// The schema dialog: name, description, the restrict flag and the attribute blocks over the
// model's working copy; "Delete Schema", "Close" and "Submit".

#include <QPointer>

#include <functional>
#include <optional>

#include "screens/schema_mgmt/schema_dialog_model.h"
#include "services/page_services.h"
#include "widgets/titled_dialog.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace vardelo {

class SchemaDialog : public TitledDialog {
    Q_OBJECT
  public:
    static constexpr int kContentWidth = 500;

    SchemaDialog(std::optional<kaplet_client::SchemaReadV3> record, std::function<void()> callback,
                 QWidget* parent, const PageServices& services);

    SchemaDialogModel& model() { return model_; }
    QLineEdit* nameField() const { return name_; }
    QPlainTextEdit* descriptionField() const { return description_; }
    QCheckBox* restrictBox() const { return restrict_; }
    QPushButton* newAttributeButton() const { return newAttribute_; }
    QPushButton* deleteButton() const { return delete_; }
    QPushButton* closeButton() const { return close_; }
    QPushButton* submitButton() const { return submit_; }
    // The block of the attribute at that index, if shown.
    QWidget* attributeBlock(int index) const;

    // Builds the attribute blocks anew from the working copy.
    void rebuildForm();

  private:
    QWidget* buildAttributeForm(int index);
    void buildAttributeValues(QVBoxLayout* column, QWidget* block, int index);
    QCheckBox* buildCheckBox(bool flag, std::function<void(bool)> callback, const QString& label,
                             QWidget* parent, const char* name);
    void askToDelete();

    SchemaDialogModel model_;
    QLineEdit* name_;
    QPlainTextEdit* description_;
    QCheckBox* restrict_;
    QWidget* attributes_;
    QVBoxLayout* attributesLayout_;
    QPushButton* newAttribute_;
    QPushButton* delete_ = nullptr;
    QPushButton* close_;
    QPushButton* submit_;
    QPointer<QLineEdit> focusTarget_;
};

// Opens the dialog above `from` (modal); with no record it creates a new schema. The
// callback runs after a save attempt or a successful deletion.
SchemaDialog* openSchemaDialog(QWidget* from, std::function<void()> callback,
                               std::optional<kaplet_client::SchemaReadV3> record,
                               const PageServices& services);

}  // namespace vardelo
