#pragma once

// The two small dialogs that act on one source: the delete question, which cannot be
// closed while the deletion runs, and the take-ownership repair for a source without valid
// credentials. Each completes with true when its change succeeded; the caller reloads.

#include <QObject>
#include <memory>
#include <optional>

#include "rest/future.h"
#include "services/page_services.h"
#include "sync_client/records.hpp"
#include "widgets/titled_dialog.h"

class QLabel;
class QPushButton;

namespace vardelo {
class ErrorBox;
}

namespace vardelo::sync_source {

// One request at a time with its busy flag and failure text.
class SourceActionState : public QObject {
    Q_OBJECT
  public:
    using Request = std::function<rest::Future<rest::Unit>()>;
    using Wording = std::function<QString(std::exception_ptr)>;
    SourceActionState(Request request, Wording wording, QObject* parent = nullptr)
        : QObject(parent), request_(std::move(request)), wording_(std::move(wording)) {}
    ~SourceActionState() override { *alive_ = false; }

    bool busy() const { return busy_; }
    const std::optional<QString>& errorText() const { return errorText_; }
    // Completes with true on success; a failure leaves its text and the state idle.
    rest::Future<bool> run();

  signals:
    void changed();

  private:
    Request request_;
    Wording wording_;
    bool busy_ = false;
    std::optional<QString> errorText_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class SyncSourceDeleteDialog : public TitledDialog {
    Q_OBJECT
  public:
    SyncSourceDeleteDialog(const sync_client::SyncSourceReadV1& source,
                           const PageServices& services, QWidget* parent);
    // Completes with true when deleted, false after "Cancel".
    static rest::Future<bool> show(QWidget* context, const PageServices& services,
                                   const sync_client::SyncSourceReadV1& source);
    static SyncSourceDeleteDialog* open(QWidget* context, const PageServices& services,
                                        const sync_client::SyncSourceReadV1& source);
    using TitledDialog::show;

    SourceActionState& state() { return *state_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* deleteButton() const { return delete_; }
    ErrorBox* errorLabel() const { return error_; }

  signals:
    void completed(bool result);

  protected:
    void reject() override;
    void done(int result) override;

  private:
    void sync();

    SourceActionState* state_;
    QPushButton* cancel_;
    QPushButton* delete_;
    ErrorBox* error_;
    bool result_ = false;
    bool completed_ = false;
};

class SyncSourceTakeOwnershipDialog : public TitledDialog {
    Q_OBJECT
  public:
    static inline const QString k422Text = QStringLiteral(
        "This connector does not support taking ownership. Ask the current owner to add a valid "
        "API token instead.");

    SyncSourceTakeOwnershipDialog(const sync_client::SyncSourceReadV1& source,
                                  const PageServices& services, QWidget* parent);
    // Completes with true when ownership was taken, false after "Close" or a press outside.
    static rest::Future<bool> show(QWidget* context, const PageServices& services,
                                   const sync_client::SyncSourceReadV1& source);
    static SyncSourceTakeOwnershipDialog* open(QWidget* context, const PageServices& services,
                                               const sync_client::SyncSourceReadV1& source);
    using TitledDialog::show;

    static bool supportsOwnership(const sync_client::SyncSourceReadV1& source) {
        return source.hasOwner().value_or(false);
    }
    // The failure text: the 422 answer has its own.
    static QString failureText(std::exception_ptr failure);

    SourceActionState& state() { return *state_; }
    QPushButton* takeButton() const { return take_; }
    QPushButton* tokensButton() const { return tokens_; }
    QPushButton* closeButton() const { return close_; }
    ErrorBox* errorLabel() const { return error_; }
    QWidget* takeCard() const { return takeCard_; }

  signals:
    void completed(bool result);

  protected:
    void done(int result) override;

  private:
    QWidget* buildOptionCard(const QString& title, const QString& icon, const QString& description,
                             bool available, QPushButton* button);
    void sync();

    PageServices services_;
    SourceActionState* state_;
    QPushButton* take_ = nullptr;
    QPushButton* tokens_;
    QPushButton* close_;
    QWidget* takeCard_;
    ErrorBox* error_;
    bool result_ = false;
    bool completed_ = false;
};

}  // namespace vardelo::sync_source
