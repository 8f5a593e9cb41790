#pragma once

// The create and edit dialogs of a sync source: the header band, the body the state
// decides (delayed spinner, load failure, no connectors, or the form generated from the
// chosen connector) and the footer with "Cancel" and the submit button.

#include <QMap>
#include <QPointer>
#include <QVariantMap>

#include "rest/future.h"
#include "screens/sync/sync_source/source_form_state.h"
#include "services/page_services.h"
#include "widgets/header_band_dialog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace vardelo {
class LoadStateView;
class ScopePicker;
}  // namespace vardelo

namespace vardelo {
class ErrorBox;
}

namespace vardelo::sync_source {

class SourceFormDialog : public HeaderBandDialog {
    Q_OBJECT
  public:
    SourceFormState& state() { return *state_; }
    // "spinner", "blank", "loadError", "noConnectors" or "form".
    QString bodyState() const;
    QPushButton* submitButton() const { return submit_; }
    QPushButton* cancelButton() const { return cancel_; }
    QComboBox* connectorBox() const { return connectorBox_; }
    ErrorBox* errorBanner() const { return banner_; }
    // The refusal the banner shows, empty while it is hidden.
    QString errorBannerText() const;
    QWidget* field(const QString& name) const { return fields_.value(name); }
    // The message shown under a field, empty when none.
    QString fieldMessage(const QString& name) const;
    ScopePicker* scopePicker() const { return scopePicker_; }
    QWidget* formPage() const { return formPage_; }

  signals:
    void completed(bool result);

  protected:
    SourceFormDialog(SourceFormState::Mode mode,
                     std::optional<sync_client::SyncSourceReadV1> source,
                     const PageServices& services, SourceFormHooks hooks, QWidget* parent);
    void done(int result) override;

  private:
    // The form holds values other than those it was filled with (or keys held for the name).
    bool hasTypedChanges() const;
    // The name field gets what was typed before it was there; once.
    void takeHeldName(QLineEdit* name);

    void sync();
    void rebuildForm();
    void submit();
    void openConnectorSettings();
    QWidget* buildMessageView(const QString& icon, const QString& title, const QString& text,
                              const QString& button, const char* objectName);
    void addParameterField(QVBoxLayout* column, const ParameterField& f);
    QLabel* addMessageLine(QVBoxLayout* column, const QString& field);

    PageServices services_;
    SourceFormState* state_;
    LoadStateView* load_;
    QLabel* loadErrorText_ = nullptr;
    QWidget* noConnectorsPage_;
    QWidget* formPage_;
    QWidget* formHost_ = nullptr;
    ErrorBox* banner_ = nullptr;
    QComboBox* connectorBox_ = nullptr;
    ScopePicker* scopePicker_ = nullptr;
    QMap<QString, QWidget*> fields_;
    QMap<QString, QLabel*> messages_;
    QPushButton* cancel_;
    QPushButton* submit_;
    QVariantMap initialValues_;
    std::optional<QString> shownError_;
    QString heldName_;
    bool nameTaken_ = false;
    bool completed_ = false;
    bool result_ = false;
};

class SyncSourceCreateDialog : public SourceFormDialog {
    Q_OBJECT
  public:
    SyncSourceCreateDialog(QWidget* parent, const PageServices& services,
                           SourceFormHooks hooks = {});
    // Opens the dialog over the context's window; completes with true when a source was
    // created, false otherwise.
    static rest::Future<bool> show(QWidget* context, const PageServices& services,
                                   SourceFormHooks hooks = {});
    static SyncSourceCreateDialog* open(QWidget* context, const PageServices& services,
                                        SourceFormHooks hooks = {});
};

class SyncSourceEditDialog : public SourceFormDialog {
    Q_OBJECT
  public:
    SyncSourceEditDialog(const sync_client::SyncSourceReadV1& source, const PageServices& services,
                         QWidget* parent, SourceFormHooks hooks = {});
    // Completes with true after a successful update; a press outside does not close it.
    static rest::Future<bool> show(QWidget* context, const PageServices& services,
                                   const sync_client::SyncSourceReadV1& source,
                                   SourceFormHooks hooks = {});
    static SyncSourceEditDialog* open(QWidget* context, const PageServices& services,
                                      const sync_client::SyncSourceReadV1& source,
                                      SourceFormHooks hooks = {});
};

}  // namespace vardelo::sync_source
