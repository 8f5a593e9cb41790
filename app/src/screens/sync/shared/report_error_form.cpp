/*
 * Builds the form for reporting an error and keeps it in step with a ReportErrorFormState. Edits
 * and clicks go to the state; its changed signal leads back to sync, which redraws the banner, the
 * preview and the buttons from the state alone. While a copy or a submission runs, a timer turns
 * the button's spinner between calls of sync. Colours are supplied through callbacks, so they can
 * be worked out again when the theme changes.
 */
#include "screens/sync/shared/report_error_form.h"

#include <QDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "screens/sync/shared/style_colors.h"
#include "settings/theme_notifier.h"
#include "ui_common/icons.h"
#include "ui_common/palette_follow.h"
#include "ui_common/plain_label.h"
#include "ui_common/snack_bar.h"
#include "widgets/confirmation_dialog.h"
#include "widgets/titled_dialog.h"
#include "widgets/dialog_keys.h"
#include "widgets/spinner.h"
#include "widgets/themed_style.h"
#include "widgets/busy_button.h"

namespace vardelo {

namespace {

using sync_style::alpha;
using sync_style::rgba;

// A label in a colour of the scheme, which follows a theme switch.
QLabel* styledLabel(const QString& text, QWidget* parent, int pixelSize, bool bold,
                    QColor (*color)(const ColorScheme&)) {
    auto* label = ui::plainLabel(text, parent);
    QFont f = label->font();
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    label->setFont(f);
    // Captures the function that picks the colour, not a colour, so each run takes it from the
    // scheme it is given.
    setThemedStyleSheet(label, [color](const ColorScheme& scheme) {
        return QStringLiteral("color: %1;").arg(rgba(color(scheme)));
    });
    return label;
}

// This and the two below are plain functions because styledLabel takes a function pointer.
QColor primaryOf(const ColorScheme& s) {
    return s.primary;
}
QColor textOf(const ColorScheme& s) {
    return s.onSurface;
}
QColor mutedOf(const ColorScheme& s) {
    return s.onSurfaceVariant;
}

QPlainTextEdit* textField(const QString& hint, int lines, QWidget* parent) {
    auto* field = new QPlainTextEdit(parent);
    field->setPlaceholderText(hint);
    // Tab moves on to the next control instead of typing a tab, so the form can be walked through
    // by keyboard.
    field->setTabChangesFocus(true);
    const int lineHeight = field->fontMetrics().lineSpacing();
    // The height is fixed, so longer text scrolls inside the field. The 24 extra pixels leave room
    // for the padding and border set below: at a line spacing of 17, four lines give 92 and three
    // give 75.
    field->setFixedHeight(lines * lineHeight + 24);
    setThemedStyleSheet(field, [](const ColorScheme& scheme) {
        return QStringLiteral(
                   "QPlainTextEdit { background: %1; border: 1px solid %2; border-radius: 6px; "
                   "padding: 6px; }")
            .arg(rgba(scheme.surface), rgba(scheme.outline));
    });
    return field;
}

}  // namespace

// Creates the state first, since the labels need its intro text, then the widgets from top to
// bottom, and the connections last, when everything their handlers touch exists.
ReportErrorForm::ReportErrorForm(const QString& kind, ReportOperations operations, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("reportErrorForm"));
    state_ = new ReportErrorFormState(kind, std::move(operations), this);
    // The state has no widget to show messages on, so it hands them to the form through this
    // callback.
    state_->onMessage = [this](const QString& text, ui::SnackTone tone,
                               std::chrono::milliseconds d) {
        ui::showSnackBar(this, text, tone, d);
    };

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    scroll->setFocusPolicy(Qt::NoFocus);  // its controls take the keyboard, not the frame
    // Lets the content take the width of the viewport, and its height when there is room to spare,
    // which the stretch at the end of the column then absorbs.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(0);

    col->addWidget(
        styledLabel(QStringLiteral("Report a Sync Error"), content, 24, true, primaryOf));
    col->addSpacing(8);
    col->addWidget(styledLabel(state_->introText(), content, 14, false, mutedOf));
    col->addSpacing(24);
    col->addWidget(styledLabel(QStringLiteral("Additional Information (Optional)"), content, 16,
                               true, textOf));
    col->addSpacing(8);
    description_ = textField(
        QStringLiteral(
            "If there's anything else that might help, please describe it here (the error logs are "
            "automatically attached)."),
        4, content);
    description_->setObjectName(QStringLiteral("reportDescription"));
    col->addWidget(description_);
    col->addSpacing(24);
    col->addWidget(
        styledLabel(QStringLiteral("Steps to Reproduce (Optional)"), content, 16, true, textOf));
    col->addSpacing(8);
    steps_ =
        textField(QStringLiteral("1. First I did...\n2. Then I...\n3. Finally..."), 3, content);
    steps_->setObjectName(QStringLiteral("reportSteps"));
    col->addWidget(steps_);
    col->addSpacing(24);

    banner_ = new QWidget(content);
    banner_->setObjectName(QStringLiteral("reportErrorBanner"));
    banner_->setAttribute(Qt::WA_StyledBackground);
    // The selector names the object, so the border and background stay on the banner and do not
    // pass to the icon, text and button inside it.
    setThemedStyleSheet(banner_, [](const ColorScheme& scheme) {
        return QStringLiteral(
                   "QWidget#reportErrorBanner { background: %1; border: 1px solid %2; "
                   "border-radius: 8px; }")
            .arg(rgba(scheme.errorContainer), rgba(scheme.error));
    });
    auto* bannerRow = new QHBoxLayout(banner_);
    bannerRow->setContentsMargins(12, 12, 12, 12);
    bannerRow->setSpacing(12);
    auto* bannerIcon = new QLabel(banner_);
    // A pixmap has its colour drawn in and no style sheet can change it, so it is rendered again
    // for a new palette. The close button's icon is handled the same way.
    ui::followPalette(bannerIcon, [](QWidget* w) {
        static_cast<QLabel*>(w)->setPixmap(
            ui::materialIcon(QStringLiteral("error_outline"), currentScheme().onErrorContainer, 24)
                .pixmap(24, 24));
    });
    bannerRow->addWidget(bannerIcon, 0, Qt::AlignTop);
    bannerText_ = ui::plainLabel(QString(), banner_, "reportErrorText");
    // Lets the user mark the error message with the mouse and copy it.
    bannerText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setThemedStyleSheet(bannerText_, [](const ColorScheme& scheme) {
        return QStringLiteral("color: %1; background: transparent; border: none;")
            .arg(rgba(scheme.onErrorContainer));
    });
    // The text takes all spare width, while the icon and the close button keep to the top beside a
    // message of several lines.
    bannerRow->addWidget(bannerText_, 1);
    bannerClose_ = new QToolButton(banner_);
    bannerClose_->setObjectName(QStringLiteral("reportErrorClose"));
    ui::followPalette(bannerClose_, [](QWidget* w) {
        static_cast<QToolButton*>(w)->setIcon(
            ui::materialIcon(QStringLiteral("close"), currentScheme().onErrorContainer, 18));
    });
    bannerClose_->setIconSize(QSize(18, 18));
    bannerClose_->setAutoRaise(true);
    setThemedStyleSheet(bannerClose_, QStringLiteral("border: none; padding: 0;"));
    bannerRow->addWidget(bannerClose_, 0, Qt::AlignTop);
    col->addWidget(banner_);
    col->addSpacing(16);

    previewToggle_ = new QToolButton(content);
    previewToggle_->setObjectName(QStringLiteral("previewToggle"));
    previewToggle_->setText(QStringLiteral("Preview Report Content"));
    // The checked state is the only record of whether the preview is open; previewExpanded reads
    // it and the toggled handler acts on it.
    previewToggle_->setCheckable(true);
    previewToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    previewToggle_->setArrowType(Qt::RightArrow);
    previewToggle_->setAutoRaise(true);
    {
        QFont f = previewToggle_->font();
        f.setBold(true);
        previewToggle_->setFont(f);
        setThemedStyleSheet(previewToggle_, [](const ColorScheme& scheme) {
            return QStringLiteral("color: %1;").arg(rgba(scheme.primary));
        });
    }
    col->addWidget(previewToggle_);
    previewBody_ = new QWidget(content);
    previewBody_->setObjectName(QStringLiteral("previewBody"));
    previewBody_->setAttribute(Qt::WA_StyledBackground);
    setThemedStyleSheet(previewBody_, [](const ColorScheme& scheme) {
        return QStringLiteral("QWidget#previewBody { background: %1; border: 1px solid %2; }")
            .arg(rgba(scheme.surface), rgba(alpha(scheme.outline, 0.3)));
    });
    auto* previewCol = new QVBoxLayout(previewBody_);
    previewCol->setContentsMargins(16, 16, 16, 16);
    // The spinner and the text share the box, and sync shows one of them at a time according to
    // whether the preview is loading.
    previewBusy_ = new Spinner(16, previewBody_);
    previewCol->addWidget(previewBusy_, 0, Qt::AlignHCenter);
    previewText_ = ui::plainLabel(QString(), previewBody_, "previewText");
    previewText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    previewText_->setFont(mono);
    previewCol->addWidget(previewText_);
    // Matches the toggle's initial unchecked state. The toggled signal comes only with a change,
    // so nothing else would hide the box at the start.
    previewBody_->hide();
    col->addWidget(previewBody_);
    col->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    // The buttons are in the outer layout, below the scroll area, so they stay in view however far
    // the form is scrolled.
    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(16, 16, 16, 16);
    buttons->setSpacing(16);
    copy_ = new QPushButton(this);
    copy_->setObjectName(QStringLiteral("copyReport"));
    setThemedStyleSheet(copy_, [](const ColorScheme& scheme) {
        return QStringLiteral(
                   "QPushButton { padding: 16px; border: 1px solid %1; border-radius: 20px; "
                   "background: transparent; color: %2; }")
            .arg(rgba(scheme.outline), rgba(scheme.primary));
    });
    submit_ = new QPushButton(this);
    submit_->setObjectName(QStringLiteral("submitReport"));
    // The disabled rule replaces only the background; text colour, padding and corners still come
    // from the general rule.
    setThemedStyleSheet(submit_, [](const ColorScheme& scheme) {
        return QStringLiteral(
                   "QPushButton { padding: 16px; border: none; border-radius: 20px; background: "
                   "%1; color: %2; }"
                   "QPushButton:disabled { background: %3; }")
            .arg(rgba(scheme.primary), rgba(scheme.onPrimary), rgba(scheme.outline));
    });
    buttons->addWidget(copy_, 1);
    buttons->addWidget(submit_, 1);
    outer->addLayout(buttons);

    spin_ = new QTimer(this);
    // Twenty turns a second. The timer is not started here: sync runs it only while a copy or a
    // submission is under way.
    spin_->setInterval(50);
    connect(spin_, &QTimer::timeout, this, &ReportErrorForm::turnIndicators);
    // The state is handed the whole text on each change, so it holds what the field shows without
    // having to ask for it.
    connect(description_, &QPlainTextEdit::textChanged, this,
            [this] { state_->setDescription(description_->toPlainText()); });
    connect(steps_, &QPlainTextEdit::textChanged, this,
            [this] { state_->setSteps(steps_->toPlainText()); });
    // Clearing the fields fires textChanged, which writes the empty texts back through the two
    // connections above, so the state and the widgets agree afterwards.
    connect(state_, &ReportErrorFormState::fieldsCleared, this, [this] {
        description_->clear();
        steps_->clear();
    });
    connect(state_, &ReportErrorFormState::changed, this, &ReportErrorForm::sync);
    connect(bannerClose_, &QToolButton::clicked, state_, &ReportErrorFormState::clearError);
    connect(copy_, &QPushButton::clicked, state_, [this] { state_->copyToClipboard(); });
    connect(submit_, &QPushButton::clicked, state_, [this] { state_->submitReport(); });
    // Opening the preview asks the state for it each time; closing only hides the box and leaves
    // its text as it was.
    connect(previewToggle_, &QToolButton::toggled, this, [this](bool expanded) {
        previewToggle_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
        previewBody_->setVisible(expanded);
        if (expanded) state_->loadPreview();
    });
    // Some colours are set directly in sync rather than through a themed style sheet, so a palette
    // change has to run it again.
    ui::followPalette(this, [](QWidget* w) { static_cast<ReportErrorForm*>(w)->sync(); });
}

bool ReportErrorForm::previewExpanded() const {
    return previewToggle_->isChecked();
}

// Derives everything from the state and keeps nothing between calls, so it can run at any time and
// any number of times.
void ReportErrorForm::sync() {
    const ColorScheme scheme = currentScheme();
    banner_->setVisible(state_->errorText().has_value());
    // Set even when the banner is hidden, so an old message does not linger in the label after the
    // error is cleared.
    ui::setPlainText(bannerText_, state_->errorText().value_or(QString()));

    previewBusy_->setVisible(state_->loadingPreview());
    previewText_->setVisible(!state_->loadingPreview());
    // An error wins over a preview text that is still held, and the hint appears only when there
    // is neither. During loading the label is filled too but stays hidden behind the spinner.
    if (state_->previewErrorText()) {
        ui::setPlainText(previewText_,
                         QStringLiteral("Error loading preview: ") + *state_->previewErrorText());
        // Set directly because the colour depends on the outcome as well as on the theme: the
        // error colour here, the ordinary text colour below.
        previewText_->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(scheme.error)));
    } else {
        ui::setPlainText(previewText_, state_->previewText().value_or(
                                           QStringLiteral("Click to load preview...")));
        previewText_->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(scheme.onSurface)));
    }

    // Busy disables the button, changes its caption and swaps its icon for a spinner. Each button
    // looks only at its own operation, so a running copy does not disable Submit Report here.
    const auto setBusy = [](QPushButton* button, bool busy, const QString& idle,
                            const QString& working, const QString& icon, const QColor& color) {
        setButtonEnabled(button, !busy);
        button->setText(busy ? working : idle);
        button->setIcon(busy ? spinnerIcon(color, 16, 2) : ui::materialIcon(icon, color, 18));
    };
    setBusy(copy_, state_->copying(), QStringLiteral("Copy Report"), QStringLiteral("Copying..."),
            QStringLiteral("content_copy"), scheme.primary);
    setBusy(submit_, state_->submitting(), QStringLiteral("Submit Report"),
            QStringLiteral("Submitting..."), QStringLiteral("send"), scheme.onPrimary);
    // One timer serves both buttons, so it stops only when neither operation is running. Calling
    // start on a running timer merely begins its interval again.
    if (state_->copying() || state_->submitting())
        spin_->start();
    else
        spin_->stop();
}

// Renews only the icons of the busy buttons. Running sync on every tick would set all texts and
// style sheets again twenty times a second.
void ReportErrorForm::turnIndicators() {
    const ColorScheme scheme = schemeFor(palette());
    if (state_->copying()) copy_->setIcon(spinnerIcon(scheme.primary, 16, 2));
    if (state_->submitting()) submit_->setIcon(spinnerIcon(scheme.onPrimary, 16, 2));
}

// Spaces and line breaks alone do not count as typed: a field holding only "  " is as good as
// empty.
bool ReportErrorForm::hasTypedText() const {
    return !description_->toPlainText().trimmed().isEmpty() || !steps_->toPlainText().trimmed().isEmpty();
}

// Decides whether closing the dialog has to ask first. A report being submitted does not count as
// unsent, though its text is still in the fields. A null form has nothing to lose and gives false.
bool ReportErrorForm::hasUnsentReport(ReportErrorForm* form) {
    return form && form->hasTypedText() && !form->state().submitting();
}

}  // namespace vardelo
