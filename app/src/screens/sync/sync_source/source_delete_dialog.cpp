/*
 * Asks before two actions on a sync source, deleting it and taking it over, and runs each through
 * a SourceActionState. A click calls run(), which marks the state busy and emits changed(); the
 * dialog's sync() then redraws buttons and error box from that state. A failure ends the busy
 * phase and leaves the dialog open with a message. A success sets result_, then calls accept(),
 * which reaches done() and emits completed(), and that resolves the future returned by show(). The
 * order matters, because done() reports whatever result_ holds at that moment.
 */
#include "screens/sync/sync_source/source_delete_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "rest/request_error.h"
#include "screens/sync/shared/agent_binding.h"
#include "screens/sync/shared/bounded_text.h"
#include "screens/sync/shared/error_box.h"
#include "screens/sync/shared/style_colors.h"
#include "screens/sync/sync_top_bar/sync_settings/sync_settings_dialog.h"
#include "settings/theme_notifier.h"
#include "sync_client/sync_mgr.hpp"
#include "ui_common/icons.h"
#include "ui_common/keyboard_focus.h"
#include "ui_common/plain_label.h"
#include "ui_common/plain_text.h"
#include "ui_common/snack_bar.h"
#include "utils/error_texts.h"
#include "widgets/confirmation_dialog.h"
#include "widgets/themed_style.h"
#include "widgets/dialog_keys.h"
#include "widgets/busy_button.h"

namespace vardelo::sync_source {

namespace {
// The most of a name or identifier a summary row lays out; its tooltip holds more.
constexpr int kSummaryChars = 300;
}  // namespace

// Sends the request and reduces its outcome to a bool. On failure the wording is kept in
// errorText_ and busy_ is released for another try. On success busy_ stays true, so later calls
// return false without sending anything.
rest::Future<bool> SourceActionState::run() {
    // A second call during a running request gets an immediate false and sends nothing, so a
    // double click cannot send the request twice.
    if (busy_) return rest::Future<bool>::ready(false);
    busy_ = true;
    errorText_.reset();
    // Emitted after both fields are set, so that listeners see the busy state and the old error
    // already gone before the request starts.
    emit changed();
    auto alive = alive_;
    rest::Future<rest::Unit> sent;
    // A request can throw before it yields a future. Turning that into a failed future sends it
    // down the same path as a failed answer; otherwise the exception would leave run() with busy_
    // stuck at true.
    try {
        sent = request_();
    } catch (...) {
        sent = rest::Future<rest::Unit>::failed(std::current_exception());
    }
    // The failure is consumed here, so callers see it as false and need no error handler of their
    // own.
    return sent.then([](const rest::Unit&) { return true; })
        .catchError([this, alive](std::exception_ptr e) {
            // The answer may come after this object is destroyed, so the captured flag is tested
            // before any member is used. The false is returned either way.
            if (*alive) {
                errorText_ = wording_(e);
                busy_ = false;
                // Comes last, because sync() reads both the error text and the busy flag when it
                // runs.
                emit changed();
            }
            return false;
        });
}

// ---- delete

SyncSourceDeleteDialog::SyncSourceDeleteDialog(const sync_client::SyncSourceReadV1& source,
                                               const PageServices& services, QWidget* parent)
    : TitledDialog(QStringLiteral("Delete Sync Source"), parent,
                   ui::materialIcon(QStringLiteral("warning"), QColor(0xff, 0x98, 0x00))) {
    setObjectName(QStringLiteral("syncSourceDeleteDialog"));
    useConsoleDialogKeys(this);
    // Copied out because the request runs on a later click, when the source passed by reference
    // may no longer exist.
    const auto id = source.id();
    // The AgentBinding is made now and stored in the lambda, so the deletion is tied to the agent
    // present when the dialog was built and not to the one present at the click. The inner lambda
    // takes the manager by reference. With this dialog as parent, the state is destroyed along
    // with it.
    state_ = new SourceActionState(
        [id, agent = AgentBinding(services.sync)] {
            return agent.send([id, &sync = agent.sync()] { return sync.deleteSyncSource(id); });
        },
        [](std::exception_ptr e) { return extractApiErrorMessage(e); }, this);
    auto* body = new QWidget(this);
    body->setMaximumWidth(400);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(ui::plainLabel(
        QStringLiteral("Are you sure you want to delete this sync source?"), body, "question"));
    auto* summary = new QFrame(body);
    summary->setObjectName(QStringLiteral("summary"));
    // The selector names the one frame. QLabel derives from QFrame, so a bare QFrame rule would
    // also draw a border around each label inside.
    setThemedStyleSheet(
        summary,
        QStringLiteral("QFrame#summary { border: 1px solid palette(mid); border-radius: 6px; }"));
    auto* grid = new QGridLayout(summary);
    grid->setContentsMargins(12, 10, 12, 10);
    const struct {
        const char* icon;
        const char* label;
        QString value;
    } rows[] = {{"label", "Name:", sync_text::shown(source.name())},
                {"extension", "Connector:", sync_text::shown(source.connectorIdentifier())},
                {"inventory_2", "Total Items:", QString::number(source.itemsTotal())}};
    int r = 0;
    // Each entry fills one grid row, with r running from 0 to 2: icon in column 0, bold caption in
    // column 1, value in column 2.
    for (const auto& row : rows) {
        auto* icon = new QLabel(summary);
        icon->setPixmap(ui::materialIcon(QString::fromLatin1(row.icon)).pixmap(18, 18));
        grid->addWidget(icon, r, 0);
        auto* label = ui::plainLabel(QString::fromLatin1(row.label), summary);
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
        // Captions stay on one line, and the stretch given to column 2 below leaves the spare
        // width to the values.
        label->setWordWrap(false);
        grid->addWidget(label, r, 1);
        grid->addWidget(ui::shortPlainLabel(row.value, kSummaryChars, summary, "summaryValue"), r,
                        2);
        ++r;
    }
    grid->setColumnStretch(2, 1);
    column->addWidget(summary);
    auto* notice =
        ui::plainLabel(QStringLiteral("This action cannot be undone. All sync items and "
                                      "information associated with this source will be "
                                      "permanently deleted. Synchronized data and data stored in "
                                      "your file system will not be affected."),
                       body, "notice");
    // Passed as a function of the scheme and not as a finished string, so the colour can be worked
    // out again for another scheme.
    setThemedStyleSheet(notice, [](const ColorScheme& scheme) {
        return QStringLiteral("color: %1;").arg(sync_style::rgba(scheme.error));
    });
    column->addWidget(notice);
    error_ = new ErrorBox(body);
    // The box asks for this when its space needs change, and the dialog then takes the size its
    // contents call for.
    connect(error_, &ErrorBox::refit, this, [this] { adjustSize(); });
    column->addWidget(error_);
    setBody(body);

    cancel_ = addAction(QStringLiteral("Cancel"));
    cancel_->setObjectName(QStringLiteral("cancel"));
    delete_ = addAction(QStringLiteral("Delete"));
    delete_->setObjectName(QStringLiteral("confirm"));
    styleAsDanger(delete_);
    connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
    // Copied for the success message, which is built long after the constructor's source reference
    // has gone out of use.
    const QString name = sync_text::shown(source.name());
    connect(delete_, &QPushButton::clicked, this, [this, name] {
        // The dialog can be deleted while the request runs; the QPointer then turns null and the
        // callback stops at its first line.
        QPointer<SyncSourceDeleteDialog> self(this);
        // Null for a dialog without a parent, hence the later test. It is a plain pointer, but a
        // destroyed parent widget takes its child dialog along, so the check of self, made first,
        // covers host as well.
        QWidget* host = parentWidget();
        state_->run().onValue([self, host, name](bool ok) {
            // After a failure there is nothing to do here: run() has already emitted changed() and
            // sync() has shown the error.
            if (!self || !ok) return;
            // Must precede accept(), which runs done() at once and emits completed(result_). In
            // the reverse order the caller would be told that nothing was deleted.
            self->result_ = true;
            self->accept();
            // From here on only the captured host and name are used, since closing may have led
            // listeners to dispose of the dialog.
            if (host)
                ui::showSnackBar(
                    host, QStringLiteral("Sync source \"%1\" deleted successfully").arg(name),
                    ui::SnackTone::success);
        });
    });
    connect(state_, &SourceActionState::changed, this, &SyncSourceDeleteDialog::sync);
    // A habitual Return keeps the source: "Delete" takes Tab or a click.
    startOnSafeButton(cancel_);
    // changed() has not fired yet, so this first call supplies the icon and enabled states. It has
    // to follow the creation of both buttons and the error box, which it uses without null checks.
    sync();
}

// Derives everything from the state on each call, so it can run any number of times. On a retry
// the error text is already reset when the busy state is drawn, which removes the old message.
void SyncSourceDeleteDialog::sync() {
    const bool busy = state_->busy();
    setButtonEnabled(cancel_, !busy);
    setButtonEnabled(delete_, !busy);
    delete_->setText(busy ? QStringLiteral("Deleting...") : QStringLiteral("Delete"));
    delete_->setIcon(
        ui::materialIcon(busy ? QStringLiteral("hourglass_empty") : QStringLiteral("delete"),
                         currentScheme().error));
    error_->setError(state_->errorText());
}

// Success is not held up by this check even though busy_ is still true then, because accept() goes
// to done() without passing through reject().
void SyncSourceDeleteDialog::reject() {
    // Nothing closes the question while the deletion runs (Escape included).
    if (state_->busy()) return;
    TitledDialog::reject();
}

void SyncSourceDeleteDialog::done(int result) {
    if (!completed_) {
        // Set before the signal, so a listener that closes the dialog again from its slot does not
        // cause a second completed(). The signal also goes out before the base class closes the
        // dialog.
        completed_ = true;
        emit completed(result_);
    }
    TitledDialog::done(result);
}

SyncSourceDeleteDialog* SyncSourceDeleteDialog::open(QWidget* context, const PageServices& services,
                                                     const sync_client::SyncSourceReadV1& source) {
    auto* dialog = new SyncSourceDeleteDialog(source, services, TitledDialog::hostFor(context));
    // The qualified name picks the widget's own show() without arguments, not the static one below
    // that returns a future. It does not block, so the caller has the pointer while the dialog is
    // up.
    dialog->QDialog::show();
    return dialog;
}

rest::Future<bool> SyncSourceDeleteDialog::show(QWidget* context, const PageServices& services,
                                                const sync_client::SyncSourceReadV1& source) {
    // The slot holds a copy of the promise, which keeps it usable after this function returns.
    // Connecting after open() misses nothing, as the dialog reports only when it is closed later.
    rest::Promise<bool> promise;
    auto* dialog = open(context, services, source);
    connect(dialog, &SyncSourceDeleteDialog::completed,
            [promise](bool result) { promise.resolve(result); });
    return promise.future();
}

// ---- take ownership

QString SyncSourceTakeOwnershipDialog::failureText(std::exception_ptr failure) {
    const auto error = rest::asRequestError(failure);
    // The response is checked before the status, since a request that never got an answer has no
    // status to read. A 422 gives the fixed text; a 404, a lost connection or another kind of
    // exception falls through to the general wording.
    if (error && error->hasResponse() && error->statusCode() == 422) return k422Text;
    return extractApiErrorMessage(failure);
}

QWidget* SyncSourceTakeOwnershipDialog::buildOptionCard(const QString& title, const QString& icon,
                                                        const QString& description, bool available,
                                                        QPushButton* button) {
    // Created without a parent, so the caller has to set one; both calls below do so directly
    // afterwards. A button that is passed in becomes the card's child.
    auto* card = new QFrame();
    card->setObjectName(QStringLiteral("optionCard"));
    setThemedStyleSheet(
        card, QStringLiteral(
                  "QFrame#optionCard { border: 1px solid palette(mid); border-radius: 8px; }"));
    // Full text colour for an available option, the same colour at half opacity for one that is
    // not. The flag is captured by value because the label styles keep this lambda after the
    // function has returned.
    auto inkOf = [available](const ColorScheme& scheme) {
        return available ? scheme.onSurface : sync_style::alpha(scheme.onSurface, 0.5);
    };
    const QColor ink = inkOf(currentScheme());
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    auto* iconLabel = new QLabel(card);
    iconLabel->setPixmap(ui::materialIcon(icon, ink, 20).pixmap(20, 20));
    row->addWidget(iconLabel);
    auto* titleLabel = ui::plainLabel(title, card, "optionTitle");
    QFont f = titleLabel->font();
    f.setBold(true);
    titleLabel->setFont(f);
    setThemedStyleSheet(titleLabel, [inkOf](const ColorScheme& scheme) {
        return QStringLiteral("color: %1; border: none;").arg(sync_style::rgba(inkOf(scheme)));
    });
    row->addWidget(titleLabel, 1);
    column->addLayout(row);
    auto* text = ui::plainLabel(description, card, "optionDescription");
    QFont small = text->font();
    // Nine tenths of the label's own size, so a 10 point font becomes 9 points.
    small.setPointSizeF(small.pointSizeF() * 0.9);
    text->setFont(small);
    setThemedStyleSheet(text, [inkOf](const ColorScheme& scheme) {
        return QStringLiteral("color: %1; border: none;").arg(sync_style::rgba(inkOf(scheme)));
    });
    column->addWidget(text);
    // Null for an option that offers nothing to press, as with a connector that cannot be owned.
    if (button) {
        button->setParent(card);
        column->addWidget(button, 0, Qt::AlignLeft);
    }
    // Keeps the availability on the widget itself, where it can be read back with
    // property("available").
    card->setProperty("available", available);
    return card;
}

SyncSourceTakeOwnershipDialog::SyncSourceTakeOwnershipDialog(
    const sync_client::SyncSourceReadV1& source, const PageServices& services, QWidget* parent)
    : TitledDialog(QStringLiteral("No valid credentials"), parent,
                   ui::materialIcon(QStringLiteral("key_off"), QColor(0xff, 0xc1, 0x07))),
      services_(services) {
    setObjectName(QStringLiteral("syncSourceTakeOwnershipDialog"));
    useConsoleDialogKeys(this);
    const auto id = source.id();
    // As with the deletion, the agent is bound when the dialog is built. The wording is a static
    // function, so it needs no pointer to the dialog.
    state_ = new SourceActionState(
        [id, agent = AgentBinding(services_.sync)] {
            return agent.send([id, &sync = agent.sync()] {
                // The state expects a future without a value, so the returned source record is
                // dropped. A reply with an empty record counts as success too.
                return sync.takeOwnershipOfSyncSource(id).then(
                    [](const std::optional<sync_client::SyncSourceReadV1>&) {
                        return rest::Unit{};
                    });
            });
        },
        &SyncSourceTakeOwnershipDialog::failureText, this);
    auto* body = new QWidget(this);
    body->setMaximumWidth(440);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(ui::plainLabel(
        QStringLiteral("There are no valid credentials to synchronize data from this sync source. "
                       "To fix this you can either:"),
        body, "intro"));
    // Decides both the text of the first card and whether it has a button. Without support take_
    // is not created, which is why the wiring below and sync() test it first.
    const bool supports = supportsOwnership(source);
    if (supports) {
        take_ = new QPushButton(ui::materialIcon(QStringLiteral("person_add")),
                                QStringLiteral("Take Ownership"));
        take_->setObjectName(QStringLiteral("takeOwnership"));
        // Push buttons in a QDialog are auto-default unless told otherwise, so Return could press
        // this one while it has no focus of its own.
        take_->setAutoDefault(false);
    }
    takeCard_ = buildOptionCard(
        QStringLiteral("Take ownership"), QStringLiteral("person_add"),
        supports ? QStringLiteral("Claim this sync source for your own account. The sync agent "
                                  "will then use your credentials on "
                                  "this machine. Use this if you are taking over from a previous "
                                  "owner whose credentials expired.")
                 : QStringLiteral("This connector does not support ownership, so it cannot be "
                                  "claimed. Use the option below instead."),
        supports, take_);
    takeCard_->setParent(body);
    column->addWidget(takeCard_);
    tokens_ = new QPushButton(ui::materialIcon(QStringLiteral("settings")),
                              QStringLiteral("Open API Tokens"));
    tokens_->setObjectName(QStringLiteral("openApiTokens"));
    tokens_->setFlat(true);
    tokens_->setAutoDefault(false);
    auto* keep =
        buildOptionCard(QStringLiteral("Keep the current owner"), QStringLiteral("key"),
                        QStringLiteral("The owner of this source must sign in to this app as "
                                       "themselves and then add a valid API token here. A "
                                       "token added while someone else is signed in is created for "
                                       "that account, not the owner's, and will not "
                                       "restore access. Once signed in as the owner, open Sync "
                                       "Settings (gear) \u2192 \"API Tokens\"."),
                        true, tokens_);
    keep->setParent(body);
    column->addWidget(keep);
    error_ = new ErrorBox(body);
    connect(error_, &ErrorBox::refit, this, [this] { adjustSize(); });
    column->addWidget(error_);
    setBody(body);
    close_ = addAction(QStringLiteral("Close"));
    close_->setObjectName(QStringLiteral("close"));
    connect(close_, &QPushButton::clicked, this, [this] { reject(); });
    // Uses the services_ member and not the constructor's parameter, because the click comes after
    // the constructor has returned.
    connect(tokens_, &QPushButton::clicked, this, [this] {
        // Stacks above this dialog, which stays open.
        sync_settings::SyncSettingsDialog::show(this, services_,
                                                sync_settings::SyncSettingsDialog::apiTokensTab);
    });
    if (take_) {
        const QString name = sync_text::shown(source.name());
        // Follows the same sequence as the delete button: guard the dialog with a QPointer, note
        // the host, set result_ before accept(), then report on the host. After a failure the
        // dialog stays open with the error, and the button can be pressed again.
        connect(take_, &QPushButton::clicked, this, [this, name] {
            QPointer<SyncSourceTakeOwnershipDialog> self(this);
            QWidget* host = parentWidget();
            state_->run().onValue([self, host, name](bool ok) {
                if (!self || !ok) return;
                self->result_ = true;
                self->accept();
                if (host)
                    ui::showSnackBar(host,
                                     QStringLiteral("You are now the owner of \"%1\"").arg(name),
                                     ui::SnackTone::success);
            });
        });
    }
    connect(state_, &SourceActionState::changed, this, &SyncSourceTakeOwnershipDialog::sync);
    sync();
}

// Run once at the end of the constructor and again on each changed(). The claim button is optional
// here, whereas close_ and error_ have to exist by the first call.
void SyncSourceTakeOwnershipDialog::sync() {
    const bool busy = state_->busy();
    if (take_) {
        setButtonEnabled(take_, !busy);
        take_->setText(busy ? QStringLiteral("Taking ownership\u2026")
                            : QStringLiteral("Take Ownership"));
        take_->setIcon(ui::materialIcon(busy ? QStringLiteral("hourglass_empty")
                                             : QStringLiteral("person_add")));
    }
    setButtonEnabled(close_, !busy);
    error_->setError(state_->errorText());
}

void SyncSourceTakeOwnershipDialog::done(int result) {
    // Makes completed() fire once at most, however often done() is entered. A claim arrives here
    // through accept() with result_ already set, the Close button through reject().
    if (!completed_) {
        completed_ = true;
        emit completed(result_);
    }
    TitledDialog::done(result);
}

SyncSourceTakeOwnershipDialog* SyncSourceTakeOwnershipDialog::open(
    QWidget* context, const PageServices& services, const sync_client::SyncSourceReadV1& source) {
    auto* dialog =
        new SyncSourceTakeOwnershipDialog(source, services, TitledDialog::hostFor(context));
    // Set here and not in the constructor, so a dialog that is constructed directly does not get
    // this behaviour. The delete question is opened without it.
    dialog->setClosesOnOutsidePress();
    dialog->QDialog::show();
    return dialog;
}

rest::Future<bool> SyncSourceTakeOwnershipDialog::show(
    QWidget* context, const PageServices& services, const sync_client::SyncSourceReadV1& source) {
    // Shared by copy with the slot below, so the future resolves when done() emits completed(),
    // with true after a successful claim.
    rest::Promise<bool> promise;
    auto* dialog = open(context, services, source);
    connect(dialog, &SyncSourceTakeOwnershipDialog::completed,
            [promise](bool result) { promise.resolve(result); });
    return promise.future();
}

}  // namespace vardelo::sync_source
