/*
 * Builds the modal forms that collect a package name or path and run an install or update, plus a
 * two-button choice of where an update comes from. The mode and package kind in the options decide
 * which fields the form holds; fields that a mode lacks stay null and are tested before use.
 * Submitting trims the input, hands it to the caller's operation and locks the form until the
 * returned future finishes. Failure unlocks the form and shows the error in place, while success
 * resolves the result promise with true and closes the dialog. Closing or destroying the dialog in
 * another way resolves that promise with false.
 */
#include "screens/sync/sync_top_bar/sync_settings/package_dialogs.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "screens/sync/shared/error_box.h"
#include "ui_common/icons.h"
#include "ui_common/keyboard_focus.h"
#include "ui_common/plain_label.h"
#include "ui_common/plain_text.h"
#include "utils/error_texts.h"
#include "widgets/themed_style.h"
#include "widgets/dialog_keys.h"
#include "widgets/busy_button.h"

namespace vardelo::sync_settings {

namespace {

using Mode = PackageDialogOptions::Mode;

// A mode added without a case here drops out of the switch and gets an empty title; primaryIcon
// behaves the same way.
QString titleFor(const PackageDialogOptions& o) {
    switch (o.mode) {
        case Mode::installFromPypi:
            return QStringLiteral("Install %1 from PyPI").arg(kindWord(o.kind));
        case Mode::installFromLocal:
            return QStringLiteral("Install %1 from local path").arg(kindWord(o.kind));
        case Mode::updateFromPypi:
            return QStringLiteral("Update %1 from PyPI").arg(kindWord(o.kind));
    }
    return {};
}

// Both install modes share one wording, so a new mode that is not an update would read "Install"
// unless it gets its own test here.
QString primaryText(Mode mode, bool busy) {
    if (mode == Mode::updateFromPypi)
        return busy ? QStringLiteral("Updating...") : QStringLiteral("Update");
    return busy ? QStringLiteral("Installing...") : QStringLiteral("Install");
}

QString primaryIcon(Mode mode) {
    switch (mode) {
        case Mode::installFromPypi:
            return QStringLiteral("cloud_download");
        case Mode::installFromLocal:
            return QStringLiteral("download");
        case Mode::updateFromPypi:
            return QStringLiteral("update");
    }
    return {};
}

// Plain text format keeps Qt from detecting markup in the string and rendering it as rich text.
QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

PackageFormDialog* PackageFormDialog::open(QWidget* from, const PackageDialogOptions& options,
                                           PackageOperation operation) {
    auto* dialog =
        new PackageFormDialog(TitledDialog::hostFor(from), options, std::move(operation));
    // The static open() of this class hides the inherited one, so the base call has to be
    // qualified.
    dialog->TitledDialog::open();
    dialog->value_->setFocus();
    return dialog;
}

PackageFormDialog::PackageFormDialog(QWidget* host, const PackageDialogOptions& options,
                                     PackageOperation operation)
    : TitledDialog(titleFor(options), host), options_(options), operation_(std::move(operation)) {
    setObjectName(QStringLiteral("packageFormDialog"));
    useConsoleDialogKeys(this);
    // A package name is typed right after the click that opens it.
    setOpensInsideWindow();
    const bool connectors = options.kind == PackageKind::connector;
    auto* form = new QWidget;
    form->setFixedWidth(500);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The failure banner; the connectors' copy shows pip's output in a fixed-width font.
    banner_ = new ErrorBox(form, true, connectors);
    column->addWidget(banner_);
    column->addSpacing(16);
    connect(banner_, &ErrorBox::refit, this, &PackageFormDialog::fitBody);

    const bool local = options.mode == Mode::installFromLocal;
    column->addWidget(
        caption(local ? QStringLiteral("Package Path *") : QStringLiteral("Package Name *"), form));
    value_ = new QLineEdit(form);
    value_->setObjectName(QStringLiteral("valueField"));
    if (local) {
        value_->setPlaceholderText(QStringLiteral("e.g., /path/to/package"));
        value_->addAction(ui::materialIcon(QStringLiteral("folder")), QLineEdit::LeadingPosition);
    } else if (options.mode == Mode::installFromPypi) {
        value_->setPlaceholderText(connectors ? QStringLiteral("e.g., my-sync-connector")
                                              : QStringLiteral("e.g., my-sync-converter"));
    } else {
        // The update form starts with real text rather than a hint, so it can be submitted
        // unchanged. The same text later serves as the baseline for detecting changes.
        value_->setText(options.packageName);
    }
    column->addWidget(value_);
    fieldError_ = new QLabel(form);
    fieldError_->setObjectName(QStringLiteral("fieldError"));
    fieldError_->setTextFormat(Qt::PlainText);
    setThemedStyleSheet(fieldError_, [](const ColorScheme& c) {
        return QStringLiteral("color: %1;").arg(c.error.name());
    });
    // Hidden until submit() finds the value blank, so an untouched form shows no error.
    fieldError_->hide();
    column->addWidget(fieldError_);

    if (local) {
        // The checkbox exists just for a connector's local install with the option switched on.
        // Otherwise editable_ stays null, which submit() reads as false.
        if (connectors && options.showEditableOption) {
            column->addSpacing(8);
            editable_ = new QCheckBox(QStringLiteral("Editable install (development mode)"), form);
            editable_->setObjectName(QStringLiteral("editableBox"));
            column->addWidget(editable_);
            auto* subtitle = caption(
                QStringLiteral("Equivalent to \"pip install -e\": edits to the sources take "
                               "effect without reinstalling the package."),
                form);
            subtitle->setWordWrap(true);
            QFont small = subtitle->font();
            small.setPixelSize(12);
            subtitle->setFont(small);
            subtitle->setContentsMargins(24, 0, 0, 0);
            column->addWidget(subtitle);
        }
    } else {
        column->addSpacing(16);
        column->addWidget(caption(QStringLiteral("Index URL (optional)"), form));
        // Created for both index modes, including updates. In local mode index_ stays null and the
        // operation receives no index address.
        index_ = new QLineEdit(form);
        index_->setObjectName(QStringLiteral("indexField"));
        index_->setPlaceholderText(QStringLiteral("e.g., ") + kPublicSimpleIndex);
        column->addWidget(index_);
    }
    column->addStretch(1);

    if (connectors) {
        // The connectors' body scrolls when it does not fit.
        auto* scroll = new QScrollArea;
        scroll->setFocusPolicy(Qt::NoFocus);  // its controls take the keyboard, not the frame
        scroll->setObjectName(QStringLiteral("bodyScroll"));
        scroll->setWidget(form);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The form is fixed at 500 px, so 520 leaves 20 px for a vertical scroll bar. With the
        // horizontal bar switched off, a narrower body would cut off the form's right edge with no
        // bar to reach it.
        scroll->setMinimumWidth(520);
        // Both pointers must be set before fitBody() runs below, as it measures form_ and resizes
        // bodyScroll_. For converters they stay null, and fitBody() then just adjusts the dialog.
        bodyScroll_ = scroll;
        form_ = form;
        setBody(scroll);
        fitBody();
    } else {
        setBody(form);
    }

    auto addCancel = [this] {
        cancel_ = addAction(QStringLiteral("Cancel"));
        cancel_->setObjectName(QStringLiteral("cancel"));
        connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    };
    auto addPrimary = [this] {
        primary_ = addAction(primaryText(options_.mode, false));
        primary_->setObjectName(QStringLiteral("primary"));
        primary_->setIcon(ui::materialIcon(primaryIcon(options_.mode)));
        connect(primary_, &QPushButton::clicked, this, &PackageFormDialog::submit);
    };
    // The order of these calls is the order in which the buttons are added: the update form puts
    // its primary button first, the install forms put "Cancel" first. Both buttons must exist
    // before setDialogDefault and setBusy use them.
    if (options.mode == Mode::updateFromPypi) {
        addPrimary();
        addCancel();
    } else {
        addCancel();
        addPrimary();
    }
    // This also fires after a success, because accept() emits finished too. It relies on the first
    // resolve being the one that counts, and submit() resolves true before it calls accept().
    connect(this, &QDialog::finished, this, [this] { promise_.resolve(false); });
    ui::setDialogDefault(primary_);
    // A typed name, path or index, or the editable choice, is asked about before Escape or
    // "Cancel" drops it; an install under way is no typed work to lose.
    setHasChanges([this, start = value_->text()] {
        return !busy_ && (value_->text() != start || (index_ && !index_->text().isEmpty()) ||
                          (editable_ && editable_->isChecked()));
    });
}

PackageFormDialog::~PackageFormDialog() {
    // Covers a dialog destroyed without finished being emitted, for example along with its parent,
    // so code waiting on result() still gets an answer.
    promise_.resolve(false);
}

QString PackageFormDialog::bannerText() const {
    return banner_->text();
}

// Sets the flag, the fields and the buttons together, so input cannot be edited while the
// operation works on the values already read. Both "Cancel" and the primary button are disabled
// for that time.
void PackageFormDialog::setBusy(bool busy) {
    busy_ = busy;
    value_->setEnabled(!busy);
    if (index_) index_->setEnabled(!busy);
    if (editable_) editable_->setEnabled(!busy);
    setButtonEnabled(cancel_, !busy);
    setButtonEnabled(primary_, !busy);
    primary_->setText(primaryText(options_.mode, busy));
    primary_->setIcon(busy ? ui::materialIcon(QStringLiteral("hourglass_empty"), {}, 16)
                           : ui::materialIcon(primaryIcon(options_.mode)));
}

void PackageFormDialog::showFailure(const QString& text) {
    banner_->setError(text);
}

void PackageFormDialog::fitBody() {
    // The scrolling body takes the form's height while it fits the screen, so the fields are
    // never hidden behind a banner; the banner's own box stays at most 240 px high.
    if (!bodyScroll_) {
        adjustSize();
        return;
    }
    form_->adjustSize();
    // A form 300 px high gets a minimum of 300 and needs no scrolling; one of 700 px gets 560 and
    // the rest is reached by scrolling.
    bodyScroll_->setMinimumHeight(std::min(form_->sizeHint().height(), 560));
    adjustSize();
}

void PackageFormDialog::submit() {
    // A second submission during a run would start the operation twice, so it is dropped here
    // whatever triggered it.
    if (busy_) return;
    const QString value = value_->text().trimmed();
    // The test follows trimming, so a value of spaces alone is refused as well. Nothing has been
    // locked or started yet, and the form stays editable.
    if (value.isEmpty()) {
        fieldError_->setText(options_.mode == Mode::installFromLocal
                                 ? QStringLiteral("Package path is required")
                                 : QStringLiteral("Package name is required"));
        fieldError_->show();
        return;
    }
    fieldError_->hide();
    // Stays empty when there is no index field or it holds just blanks, so the operation never
    // receives an empty address.
    std::optional<QString> indexUrl;
    if (index_) {
        const QString trimmed = index_->text().trimmed();
        if (!trimmed.isEmpty()) indexUrl = trimmed;
    }
    const bool editable = editable_ && editable_->isChecked();
    setBusy(true);
    banner_->clear();
    // The operation may finish after the dialog is gone. The callback therefore holds a guarded
    // pointer that turns null on destruction, and the outcome is then ignored.
    QPointer<PackageFormDialog> self(this);
    rest::Future<rest::Unit> run;
    try {
        run = operation_(value, indexUrl, editable);
    } catch (...) {
        // An exception thrown before a future exists is turned into a failed one, so it takes the
        // same route as a later failure. Without this the form would stay locked and the exception
        // would escape into Qt's signal handling.
        run = rest::Future<rest::Unit>::failed(std::current_exception());
    }
    run.onFinished([self](const rest::Future<rest::Unit>& f) {
        if (!self) return;
        if (f.hasError()) {
            // The dialog stays open with the typed values kept, so the user can correct them and
            // submit again.
            self->setBusy(false);
            self->showFailure(extractApiErrorMessage(f.error()));
            return;
        }
        // Must come before accept(), whose finished signal resolves the same promise with false.
        self->promise_.resolve(true);
        self->accept();
    });
}

TitledDialog* openUpdateChoice(QWidget* from, const QString& packageName,
                               std::function<void(std::optional<QString>)> onAnswer) {
    auto* dialog =
        new TitledDialog(QStringLiteral("Update ") + packageName, TitledDialog::hostFor(from));
    dialog->setObjectName(QStringLiteral("updateChoiceDialog"));
    useConsoleDialogKeys(dialog);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    // Shared by the button and rejection handlers, which run after this function has returned; a
    // local bool captured by reference would dangle.
    auto answered = std::make_shared<bool>(false);
    // Each value doubles as the button's object name and as the answer passed on, so changing
    // "pypi" or "local" affects callers that compare it. The outer captures by reference are used
    // just while this function runs; the click handler keeps copies.
    auto option = [&](const QString& text, const QString& icon, const QString& value) {
        auto* button = new QPushButton(ui::materialIcon(icon), text, body);
        button->setObjectName(value);
        setThemedStyleSheet(button, QStringLiteral("text-align: left; padding: 8px;"));
        QObject::connect(button, &QPushButton::clicked, dialog,
                         [dialog, onAnswer, answered, value] {
                             *answered = true;
                             // The choice closes before the answer is delivered, so a dialog
                             // opened from onAnswer does not appear on top of this one.
                             dialog->accept();
                             if (onAnswer) onAnswer(value);
                         });
        column->addWidget(button);
    };
    option(QStringLiteral("Update from PyPI"), QStringLiteral("cloud_download"),
           QStringLiteral("pypi"));
    option(QStringLiteral("Update from local path"), QStringLiteral("folder"),
           QStringLiteral("local"));
    dialog->setBody(body);
    dialog->setMinimumWidth(360);
    // Closing without a choice answers with nullopt, which lets the caller tell a cancelled choice
    // from a picked source.
    QObject::connect(dialog, &QDialog::rejected, dialog, [onAnswer, answered] {
        if (!*answered && onAnswer) onAnswer(std::nullopt);
    });
    dialog->open();
    return dialog;
}

}  // namespace vardelo::sync_settings
