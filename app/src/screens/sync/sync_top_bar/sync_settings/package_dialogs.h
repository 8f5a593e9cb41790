#pragma once

// The small dialogs of the two package tabs: install from an index, install (or update)
// from a path, update from an index; the update-source choice. One dialog class serves both
// tabs; their differences are options.

#include <QString>
#include <functional>
#include <optional>

#include "rest/future.h"
#include "screens/sync/sync_top_bar/sync_settings/packages_state.h"
#include "widgets/titled_dialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace vardelo {
class ErrorBox;
}

namespace vardelo::sync_settings {

struct PackageDialogOptions {
    enum class Mode { installFromPypi, installFromLocal, updateFromPypi };
    Mode mode = Mode::installFromPypi;
    PackageKind kind = PackageKind::connector;
    // The editable box of the local-path dialog (connectors' install only).
    bool showEditableOption = false;
    // The update dialog's starting package name.
    QString packageName;
};

// Given the trimmed name or path, the trimmed index address (none when blank) and the
// editable flag.
using PackageOperation = std::function<rest::Future<rest::Unit>(
    const QString& value, const std::optional<QString>& indexUrl, bool editable)>;

// The index address shown as the example in the index field's hint.
inline const QString kPublicSimpleIndex = QStringLiteral("https://pypi.org/simple/");

class PackageFormDialog : public TitledDialog {
    Q_OBJECT
  public:
    // Opens the dialog above from; result() completes with true after the operation
    // succeeded, with false when the dialog closed otherwise.
    static PackageFormDialog* open(QWidget* from, const PackageDialogOptions& options,
                                   PackageOperation operation);

    rest::Future<bool> result() const { return promise_.future(); }
    QLineEdit* valueField() const { return value_; }
    QLineEdit* indexField() const { return index_; }
    QCheckBox* editableBox() const { return editable_; }
    QPushButton* primaryButton() const { return primary_; }
    QPushButton* cancelButton() const { return cancel_; }
    QLabel* fieldError() const { return fieldError_; }
    // The banner's text, empty while no failure is shown.
    QString bannerText() const;
    ErrorBox* banner() const { return banner_; }
    bool isBusy() const { return busy_; }

    ~PackageFormDialog() override;

  private:
    PackageFormDialog(QWidget* host, const PackageDialogOptions& options,
                      PackageOperation operation);
    void submit();
    void setBusy(bool busy);
    void showFailure(const QString& text);
    void fitBody();

    PackageDialogOptions options_;
    PackageOperation operation_;
    rest::Promise<bool> promise_;
    bool busy_ = false;
    ErrorBox* banner_ = nullptr;
    QLineEdit* value_ = nullptr;
    QLineEdit* index_ = nullptr;
    QCheckBox* editable_ = nullptr;
    QLabel* fieldError_ = nullptr;
    QPushButton* primary_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QScrollArea* bodyScroll_ = nullptr;
    QWidget* form_ = nullptr;
};

// "Update <package>" with "Update from PyPI" ("pypi") and "Update from local path"
// ("local"); none when closed otherwise.
TitledDialog* openUpdateChoice(QWidget* from, const QString& packageName,
                               std::function<void(std::optional<QString>)> onAnswer);

}  // namespace vardelo::sync_settings
