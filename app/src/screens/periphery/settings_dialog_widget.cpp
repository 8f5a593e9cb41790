/*
 * Builds the settings form and ties each control to a SettingsDialogModel that it owns. User input
 * goes into the model through its setters; the model answers with changed, on which refresh
 * redraws switches, thumbnail block and messages, or with fieldsReloaded, on which the text fields
 * are filled again. Reset and clearing pass through a confirmation dialog first. Closing is just
 * requested by a signal: showSettingsDialog puts the form into its frame and decides there whether
 * unsaved text needs a question.
 */
#include "screens/periphery/settings_dialog_widget.h"

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "logging/uncaught_errors.h"
#include "ui_common/plain_label.h"
#include "utils/error_texts.h"
#include "widgets/themed_style.h"
#include "widgets/confirmation_dialog.h"
#include "widgets/info_button_with_overlay.h"
#include "widgets/thumbnail_tile_settings.h"
#include "widgets/titled_dialog.h"
#include "widgets/toggle_switch.h"

namespace vardelo {

namespace {

// Starts hidden and empty; refresh fills and shows it when the model has a message for the field.
QLabel* errorLabel(QWidget* parent, const char* name) {
    auto* label = ui::plainLabel(QString(), parent);
    label->setObjectName(QLatin1String(name));
    styleAsErrorText(label);
    label->hide();
    return label;
}

// The state is set before anyone is connected to the switch, so building the form does not write
// the settings back.
ToggleSwitch* makeSwitch(QWidget* parent, const char* name, bool on) {
    auto* toggle = new ToggleSwitch(SettingsDialogWidget::kSwitchScale, parent);
    toggle->setObjectName(QLatin1String(name));
    toggle->setChecked(on);
    return toggle;
}

}  // namespace

// The model is complete before the body runs, so the controls can take their first values from it.
// The order below matters: controls are created, then filled, then connected, and refresh comes
// last.
SettingsDialogWidget::SettingsDialogWidget(SettingsDialogDeps deps, QWidget* parent)
    : QWidget(parent), model_(std::move(deps)) {
    setObjectName(QStringLiteral("settingsDialogWidget"));
    setMinimumWidth(600);
    setMaximumWidth(800);
    setMaximumHeight(500);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    outer->setSpacing(12);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    // The form follows the width of the visible area, which is why the horizontal bar can be
    // switched off. Rows that exceed the height limit set above are reached by scrolling down.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("settingsForm"));
    auto* grid = new QGridLayout(form);
    grid->setContentsMargins(0, 0, 8, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(10);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    // The form was created without a parent; the scroll area takes ownership of it here.
    scroll->setWidget(form);
    // The stretch gives spare height to the scroll area, so the button row added later stays at
    // the bottom and does not scroll.
    outer->addWidget(scroll, 1);

    // Both helpers below capture this by reference and place their cell in the current row. It
    // must be advanced after a row's label and control are in place, not between them.
    int row = 0;
    auto addLabel = [&](const QString& text, const QString& help) {
        auto* cell = new QWidget(form);
        auto* box = new QHBoxLayout(cell);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(4);
        auto* label = ui::plainLabel(text, cell);
        label->setWordWrap(false);
        box->addWidget(label, 0);
        // A row without help text gets no info button. The buttons created are also kept in
        // infos_.
        if (!help.isEmpty()) {
            auto* info = new InfoButtonWithOverlay(help, cell);
            infos_.append(info);
            box->addWidget(info, 0, Qt::AlignVCenter);
        }
        box->addStretch(1);
        grid->addWidget(cell, row, 0, Qt::AlignVCenter);
    };
    // The message shares a cell with its field, so a hidden one takes no grid row of its own. A
    // null error label is allowed, for a field that is not validated.
    auto fieldWithError = [&](QLineEdit* field, QLabel* error) {
        auto* cell = new QWidget(form);
        auto* box = new QVBoxLayout(cell);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(2);
        box->addWidget(field);
        if (error) box->addWidget(error);
        grid->addWidget(cell, row, 1);
    };

    addLabel(QStringLiteral("First File to Show (glob pattern):"),
             SettingsDialogModel::globHelpText());
    glob_ = new QLineEdit(form);
    glob_->setObjectName(QStringLiteral("globField"));
    glob_->setPlaceholderText(kGlobHint);
    globError_ = errorLabel(form, "globError");
    fieldWithError(glob_, globError_);
    ++row;

    addLabel(QStringLiteral("Max Tab Width:"), QString());
    width_ = new QLineEdit(form);
    width_->setObjectName(QStringLiteral("maxTabWidthField"));
    width_->setPlaceholderText(kWidthHint);
    width_->setInputMethodHints(Qt::ImhDigitsOnly);
    // Limits typing to digits and leaves the range to the check on saving. It could not be
    // enforced here, since "1" and "10" have to be accepted on the way to "100". The empty text
    // matches too, so the width can be cleared.
    width_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), width_));
    widthError_ = errorLabel(form, "widthError");
    fieldWithError(width_, widthError_);
    ++row;

    addLabel(QStringLiteral("Show Attributes in Dataset Tile:"), QString());
    attributes_ = makeSwitch(form, "attributesSwitch", model_.attributesInTiles());
    grid->addWidget(attributes_, row++, 1, Qt::AlignLeft | Qt::AlignVCenter);

    addLabel(QStringLiteral("Show Description in Dataset Tile:"), QString());
    description_ = makeSwitch(form, "descriptionSwitch", model_.descriptionInTiles());
    grid->addWidget(description_, row++, 1, Qt::AlignLeft | Qt::AlignVCenter);

    addLabel(QStringLiteral("Show Thumbnails in Dataset Tile:"),
             SettingsDialogModel::thumbnailsHelpText());
    thumbnails_ = makeSwitch(form, "thumbnailsSwitch", model_.thumbnailsInTiles());
    grid->addWidget(thumbnails_, row++, 1, Qt::AlignLeft | Qt::AlignVCenter);

    // This block gets its values and callbacks when it is created, so it has no connection among
    // those below. Its changes are stored at once, like those of the switches.
    thumbnailPanel_ = new ThumbnailTileSettings(
        model_.thumbnailHeight(), model_.cropThumbnails(),
        [this](double height) { model_.setThumbnailHeight(height); },
        [this](bool crop) { model_.setCropThumbnails(crop); }, form);
    thumbnailPanel_->setObjectName(QStringLiteral("thumbnailPanel"));
    // Takes both columns and has no label. The row is kept even while refresh hides the block.
    grid->addWidget(thumbnailPanel_, row++, 0, 1, 2);

    addLabel(QStringLiteral("Priority Attributes:"), SettingsDialogModel::priorityHelpText());
    priority_ = new QLineEdit(form);
    priority_->setObjectName(QStringLiteral("priorityField"));
    priority_->setPlaceholderText(kPriorityHint);
    fieldWithError(priority_, nullptr);
    ++row;

    addLabel(QStringLiteral("Track Last File Viewed:"), QString());
    auto* trackCell = new QWidget(form);
    auto* trackBox = new QHBoxLayout(trackCell);
    trackBox->setContentsMargins(0, 0, 0, 0);
    track_ = makeSwitch(trackCell, "trackSwitch", model_.trackLastFileViewed());
    trackBox->addWidget(track_);
    clear_ = new QPushButton(QStringLiteral("Clear data on last viewed file"), trackCell);
    clear_->setObjectName(QStringLiteral("clearLastViewed"));
    trackBox->addWidget(clear_);
    trackBox->addStretch(1);
    grid->addWidget(trackCell, row++, 1);

    addLabel(QStringLiteral("Show Full Image in Gallery:"), SettingsDialogModel::galleryHelpText());
    gallery_ = makeSwitch(form, "gallerySwitch", model_.galleryFitContain());
    grid->addWidget(gallery_, row++, 1, Qt::AlignLeft | Qt::AlignVCenter);
    // By now row is the first unused index. Giving that empty row the stretch keeps the real rows
    // together at the top.
    grid->setRowStretch(row, 1);

    auto* buttons = new QHBoxLayout;
    reset_ = new QPushButton(QStringLiteral("Reset all settings"), this);
    reset_->setObjectName(QStringLiteral("resetAll"));
    styleAsDanger(reset_);
    reset_->setFlat(true);
    buttons->addWidget(reset_);
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    buttons->addWidget(cancel_);
    save_ = new QPushButton(QStringLiteral("Save"), this);
    save_->setObjectName(QStringLiteral("save"));
    // Pressing Enter in a text field triggers this button.
    save_->setDefault(true);
    buttons->addWidget(save_);
    outer->addLayout(buttons);

    refillFields();
    // textEdited reports typing but not setText, so refillFields does not send the texts back into
    // the model.
    connect(glob_, &QLineEdit::textEdited, this,
            [this](const QString& t) { model_.setGlobText(t); });
    connect(width_, &QLineEdit::textEdited, this,
            [this](const QString& t) { model_.setMaxTabWidthText(t); });
    connect(priority_, &QLineEdit::textEdited, this,
            [this](const QString& t) { model_.setPriorityText(t); });
    connect(attributes_, &ToggleSwitch::toggled, this,
            [this](bool on) { model_.setAttributesInTiles(on); });
    connect(description_, &ToggleSwitch::toggled, this,
            [this](bool on) { model_.setDescriptionInTiles(on); });
    connect(thumbnails_, &ToggleSwitch::toggled, this,
            [this](bool on) { model_.setThumbnailsInTiles(on); });
    connect(track_, &ToggleSwitch::toggled, this,
            [this](bool on) { model_.setTrackLastFileViewed(on); });
    connect(gallery_, &ToggleSwitch::toggled, this,
            [this](bool on) { model_.setGalleryFitContain(on); });
    connect(clear_, &QPushButton::clicked, this, [this] { _showClearConfirmationDialog(); });
    connect(reset_, &QPushButton::clicked, this, [this] { _showResetConfirmationDialog(); });
    connect(cancel_, &QPushButton::clicked, this, &SettingsDialogWidget::closeRequested);
    connect(save_, &QPushButton::clicked, this, &SettingsDialogWidget::onSavePressed);
    // Each switch setter emits changed, so a click on one control redraws them all from the stored
    // values. This is also how the thumbnail block appears and disappears with its switch.
    connect(&model_, &SettingsDialogModel::changed, this, &SettingsDialogWidget::refresh);
    connect(&model_, &SettingsDialogModel::fieldsReloaded, this,
            &SettingsDialogWidget::refillFields);
    // Needed once by hand: the thumbnail block was created visible and has to be hidden if
    // thumbnails are off.
    refresh();
}

// Kept apart from refresh, which runs at every flip of a switch: setting the text then would move
// the cursor in a field being edited.
void SettingsDialogWidget::refillFields() {
    glob_->setText(model_.globText());
    width_->setText(model_.maxTabWidthText());
    priority_->setText(model_.priorityText());
}

void SettingsDialogWidget::refresh() {
    // The switches show what is stored (a reset changes them all).
    const std::pair<ToggleSwitch*, bool> states[] = {{attributes_, model_.attributesInTiles()},
                                                     {description_, model_.descriptionInTiles()},
                                                     {thumbnails_, model_.thumbnailsInTiles()},
                                                     {track_, model_.trackLastFileViewed()},
                                                     {gallery_, model_.galleryFitContain()}};
    for (const auto& [toggle, on] : states) {
        // A toggled signal from here would go back into the model's setter, store the value again
        // and emit changed, which leads into refresh once more.
        const QSignalBlocker blocker(toggle);
        toggle->setChecked(on);
    }
    thumbnailPanel_->setThumbnailHeight(model_.thumbnailHeight());
    thumbnailPanel_->setCrop(model_.cropThumbnails());
    thumbnailPanel_->setVisible(model_.thumbnailsInTiles());
    globError_->setText(model_.globError().value_or(QString()));
    globError_->setVisible(model_.globError().has_value());
    widthError_->setText(model_.widthError().value_or(QString()));
    widthError_->setVisible(model_.widthError().has_value());
}

// The texts are read from the fields once more, because text set by code sends no textEdited and
// would be missing from the model. If saving is refused the form stays open, and the messages are
// already shown through changed.
void SettingsDialogWidget::onSavePressed() {
    model_.setGlobText(glob_->text());
    model_.setMaxTabWidthText(width_->text());
    model_.setPriorityText(priority_->text());
    if (model_.save()) emit closeRequested();
}

// Shared by both confirmations. It returns without waiting for an answer; onAction gets the dialog
// and has to close it itself. The latest dialog is remembered in confirmation_ for as long as it
// exists.
QDialog* SettingsDialogWidget::confirmationDialog(const QString& title, const QString& text,
                                                  const QString& action,
                                                  std::function<void(QDialog*)> onAction) {
    QDialog* dialog = showConfirmationDialog(this, title, text, std::move(onAction), action);
    confirmation_ = dialog;
    QPointer<SettingsDialogWidget> self = this;
    connect(dialog, &QObject::destroyed, this, [self, dialog] {
        // The pointer is compared and not followed, as the dialog is already being destroyed. The
        // comparison keeps an older dialog's end from clearing the entry of a newer one.
        if (self && self->confirmation_ == dialog) self->confirmation_ = nullptr;
    });
    return dialog;
}

QDialog* SettingsDialogWidget::_showResetConfirmationDialog() {
    return confirmationDialog(
        QStringLiteral("Reset all settings"), SettingsDialogModel::resetConfirmationText(),
        QStringLiteral("Reset"), [this](QDialog* dialog) {
            // The reset may take a while and the confirmation can be closed in the meantime, so it
            // is followed through a guarded pointer.
            QPointer<QDialog> shown = dialog;
            // Runs after success and failure alike: an error is reported, and the confirmation
            // closes in both cases. The fields and switches are updated by the model's own
            // signals, not from here.
            model_.resetAll().onFinished([shown](const rest::Future<rest::Unit>& f) {
                if (f.hasError())
                    reportUncaughtError(UncaughtSource::runtime, exceptionText(f.error()));
                if (shown) shown->accept();
            });
        });
}

QDialog* SettingsDialogWidget::_showClearConfirmationDialog() {
    return confirmationDialog(
        QStringLiteral("Confirm Clear Data"), SettingsDialogModel::kClearConfirmationText,
        QStringLiteral("Clear"), [this](QDialog* dialog) {
            // Clearing is synchronous and may throw, for instance without a preference store. The
            // exception is caught so that it does not escape into Qt's event handling, and the
            // confirmation closes either way.
            try {
                model_.clearLastViewed();
            } catch (const std::exception& e) {
                reportUncaughtError(UncaughtSource::runtime, QString::fromUtf8(e.what()));
            }
            dialog->accept();
        });
}

QDialog* showSettingsDialog(QWidget* from, SettingsDialogDeps deps) {
    // The frame carries the title "Settings"; the body brings its own buttons.
    auto* dialog = new TitledDialog(QStringLiteral("Settings"), TitledDialog::hostFor(from));
    dialog->setObjectName(QStringLiteral("settingsDialog"));
    auto* body = new SettingsDialogWidget(std::move(deps), dialog);
    // Removes the margins of 20 that the form sets for itself, since here it sits inside a frame.
    body->layout()->setContentsMargins(0, 0, 0, 0);
    dialog->setBody(body);
    // The two functions below belong to the dialog and could be called when the form is already
    // gone; both then act as if nothing had been changed.
    QPointer<SettingsDialogWidget> form = body;
    // Typed text fields are asked about before Escape, "Cancel" or a press outside drops them.
    dialog->setHasChanges([form] { return form && form->model().hasChanges(); });
    // Both "Save" and "Cancel" arrive here. After a save the texts equal the loaded copies, so the
    // dialog is accepted. A "Cancel" with edited text goes through reject, where the question
    // about unsaved changes is asked; without edits it is accepted directly.
    QObject::connect(body, &SettingsDialogWidget::closeRequested, dialog, [dialog, form] {
        if (form && form->model().hasChanges())
            dialog->reject();
        else
            dialog->accept();
    });
    dialog->resize(700, 540);
    // A file pattern is typed right after the click that opens it.
    dialog->setOpensInsideWindow();
    // Returns at once, so the caller gets a dialog that is still open. The focus is set
    // afterwards, so that opening does not move it to another control.
    dialog->open();
    body->globField()->setFocus();
    return dialog;
}

}  // namespace vardelo
