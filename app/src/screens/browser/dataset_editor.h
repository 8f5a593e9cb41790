#pragma once

// The dialog in which a dataset is created or edited: name, description, tags and
// attributes, the rows the scope's schema requires, the schema's rules, copying from
// another dataset, and the save.

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <functional>
#include <memory>

#include "screens/browser/dataset_editor_model.h"
#include "services/page_services.h"
#include "widgets/dialog_barrier.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTextBrowser;
class QVBoxLayout;

namespace vardelo {

class DsListNotifier;

class DatasetEditorWidget : public QWidget {
    Q_OBJECT
  public:
    DatasetEditorWidget(const PageServices& services, DatasetDBPtr dataset,
                        std::function<void()> onSaved, DsListNotifier* dsListNotifier,
                        bool createMode, QWidget* parent = nullptr, QObject* listHolder = nullptr);
    ~DatasetEditorWidget() override;

    DatasetEditorModel& model() { return model_; }
    QLineEdit* nameField() const { return name_; }
    QPlainTextEdit* descriptionField() const { return description_; }
    // A description longer than this is laid out only once the user goes into its field: a
    // megabyte of wrapped text holds the UI thread for seconds to a minute. Until then the
    // field shows its start, read-only; the model keeps all of it.
    static constexpr int kLazyDescription = 20000;
    bool isDescriptionDeferred() const { return descriptionDeferred_; }
    // The same for a name of that length (one line, laid out again at every style change).
    bool isNameDeferred() const { return nameDeferred_; }
    bool isSaving() const { return saving_; }
    // While a save runs the Save button says so and takes no second press: a server that
    // does not answer holds the save for up to a minute.
    inline static const QString kSavingText = QStringLiteral("Saving\u2026");
    QPushButton* saveButton() const { return save_; }

    // The list the last dataset is copied from, while the object it came with lives (when one
    // was given); else none.
    DsListNotifier* list() const { return !guarded_ || listHolder_ ? list_ : nullptr; }
    // "Copy from last dataset" and "Copy from dataset…".
    void copyFromLastDataset();
    void copyFromDataset();
    // Asks first when the editor holds a full dataset already; then copies and redraws.
    void _applyCopyFrom(const DatasetDBPtr& source);
    // One save at a time; closes the dialog afterwards.
    void _saveChanges();
    // Redraws every row from the model.
    void redraw();

  signals:
    void saved();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildRows();
    void setDescriptionField(const QString& text);
    void loadWholeDescription();
    void setNameField(const QString& text);

    PageServices services_;
    DatasetEditorModel model_;
    std::function<void()> onSaved_;
    // The list belongs to the page that opened the editor: read only while the widget it came
    // with (the dataset panel or the browser page) lives.
    DsListNotifier* list_;
    QPointer<QObject> listHolder_;
    bool guarded_ = false;
    bool saving_ = false;
    QLineEdit* name_ = nullptr;
    QPlainTextEdit* description_ = nullptr;
    bool descriptionDeferred_ = false;
    bool nameDeferred_ = false;
    QWidget* rows_ = nullptr;
    QPushButton* save_ = nullptr;
    void showSaving(bool saving);
    QVBoxLayout* rowsLayout_ = nullptr;
};

class DatasetEditorDialog : public QDialog, public TypedWork {
    Q_OBJECT
  public:
    static constexpr int kMinWidth = 400;
    static constexpr int kMaxWidth = 700;

    DatasetEditorDialog(const PageServices& services, DatasetDBPtr dataset,
                        std::function<void()> onSaved, DsListNotifier* dsListNotifier,
                        bool createMode, QWidget* parent = nullptr, QObject* listHolder = nullptr);
    DatasetEditorWidget* editor() const { return editor_; }
    bool holdsTypedWork() const override;
    QString typedWorkName() const override { return QStringLiteral("the dataset editor"); }

  public slots:
    // Escape, "Cancel" or closing the window: with changes typed, asks before they are lost.
    void reject() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    DatasetEditorWidget* editor_;
};

// The list model of the dataset panel that holds the widget, or none.
DsListNotifier* findDsListNotifier(QWidget* context);

// Opens the editor (window-modal) and returns at once; onSaved runs after every save.
DatasetEditorDialog* showEditDsDialog(const PageServices& services, QWidget* context,
                                      DatasetDBPtr dataset, std::function<void()> onSaved,
                                      bool createMode = false);
// The same with the list model that the saved record goes to (none: no list).
DatasetEditorDialog* showDatasetEditor(const PageServices& services, QWidget* context,
                                       DsListNotifier* list, DatasetDBPtr dataset,
                                       std::function<void()> onSaved, bool createMode);

}  // namespace vardelo
