/*
 * Lays out the bug report form and keeps it in step with its BugReportModel, which does the
 * sending. Typed text flows from the field into the model; the model's signals flow back as a
 * change of what is visible, a cleared field or an error dialog. showReportDialog puts the form in
 * a scroll area inside a titled dialog, gives that dialog a check for unsaved input and opens it
 * without blocking.
 */
#include "screens/periphery/bug_dialog.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include "logging/app_logger.h"
#include "session/session_settings.h"
#include "settings/globals.h"
#include "ui_common/icons.h"
#include "ui_common/plain_label.h"
#include "ui_common/url_launcher.h"
#include "widgets/file_explorer.h"
#include "widgets/titled_dialog.h"
#include "ui_common/outside_text.h"

namespace vardelo {

namespace {}  // namespace

// The dependencies are moved into the model, so later code reads them through model_.deps(). The
// widget pointers have no initial value: each must be set here before refresh runs or an accessor
// is used.
BugDialogContent::BugDialogContent(BugReportDeps deps, QWidget* parent)
    : QWidget(parent), model_(std::move(deps)) {
    setObjectName(QStringLiteral("bugDialogContent"));
    setMaximumWidth(600);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    layout->addWidget(ui::plainLabel(kIntro, this, "bugIntro"));

    tracker_ = new QPushButton(ui::materialIcon(QStringLiteral("bug_report"), {}, 20),
                               QStringLiteral("Open GitHub Page"), this);
    tracker_->setObjectName(QStringLiteral("openIssueTracker"));
    auto* trackerRow = new QHBoxLayout;
    trackerRow->addStretch(1);
    trackerRow->addWidget(tracker_);
    auto* bulb = new QLabel(this);
    bulb->setPixmap(ui::materialIcon(QStringLiteral("lightbulb"), {}, 20).pixmap(20, 20));
    trackerRow->addWidget(bulb);
    trackerRow->addStretch(1);
    layout->addLayout(trackerRow);
    // The address is read at each press, not when the form is built; a failed launch is only
    // logged and leaves the form as it was.
    connect(tracker_, &QPushButton::clicked, this, [] {
        const QString address = SessionSettings::issueTrackerAddress();
        if (!ui::launchUrl(QUrl(address)))
            logger().w(QStringLiteral("Could not open the issue tracker ") + ui::addressForLog(address));
    });

    thanks_ = ui::plainLabel(kThanks, this, "bugThanks");
    layout->addWidget(thanks_);

    sendSection_ = new QWidget(this);
    sendSection_->setObjectName(QStringLiteral("sendSection"));
    auto* section = new QVBoxLayout(sendSection_);
    section->setContentsMargins(0, 0, 0, 0);
    section->setSpacing(8);
    auto* heading = ui::plainLabel(kSendHeading, sendSection_, "sendHeading");
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    // Scaled from the label's own font, so it follows the application's size: 10 points become 12
    // here and 8.5 for the note below.
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.2);
    heading->setFont(headingFont);
    section->addWidget(heading);
    section->addWidget(ui::plainLabel(kSendText, sendSection_, "sendText"));
    auto* note = ui::plainLabel(kNote, sendSection_, "sendNote");
    QFont noteFont = note->font();
    noteFont.setItalic(true);
    noteFont.setPointSizeF(noteFont.pointSizeF() * 0.85);
    note->setFont(noteFont);
    section->addWidget(note);
    reason_ = new QPlainTextEdit(sendSection_);
    reason_->setObjectName(QStringLiteral("reasonField"));
    reason_->setPlaceholderText(kReasonHint);
    const int line = reason_->fontMetrics().lineSpacing();
    reason_->setMinimumHeight(3 * line + 16);
    reason_->setMaximumHeight(300);
    // Five lines of text plus 16 pixels, at most 300: a line spacing of 18 gives 106, and from 57
    // on the cap applies. The height is fixed, so longer text scrolls inside the field.
    reason_->setFixedHeight(std::min(300, 5 * line + 16));
    section->addWidget(reason_);
    // Each edit copies the whole text to the model, because the dialog's check for changes asks
    // the model and not the field.
    connect(reason_, &QPlainTextEdit::textChanged, this,
            [this] { model_.setReason(reason_->toPlainText()); });

    auto* sendRow = new QHBoxLayout;
    sendRow->addStretch(1);
    // Shares its row with the send button; refresh shows one of the two at a time.
    preparing_ = ui::plainLabel(kPreparing, sendSection_, "preparingLogs");
    preparing_->setWordWrap(false);
    preparing_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sendRow->addWidget(preparing_);
    send_ = new QPushButton(ui::materialIcon(QStringLiteral("send"), {}, 18),
                            QStringLiteral("Send latest logs"), sendSection_);
    send_->setObjectName(QStringLiteral("sendLogs"));
    sendRow->addWidget(send_);
    section->addLayout(sendRow);
    layout->addWidget(sendSection_);
    connect(send_, &QPushButton::clicked, this, &BugDialogContent::sendLogs);

    openLogs_ = new QPushButton(ui::materialIcon(QStringLiteral("description"), {}, 18),
                                QStringLiteral("Open logs folder"), this);
    openLogs_->setObjectName(QStringLiteral("openLogsFolder"));
    openLogs_->setFlat(true);
    auto* logsRow = new QHBoxLayout;
    logsRow->addWidget(openLogs_);
    logsRow->addStretch(1);
    layout->addLayout(logsRow);
    // The folder is looked up at each press; with no logFolder function set, loggingDirectory() is
    // used.
    connect(openLogs_, &QPushButton::clicked, this, [this] {
        const auto& folder = model_.deps().logFolder;
        openFileExplorer(folder ? folder() : loggingDirectory(), this);
    });
    layout->addStretch(1);

    connect(&model_, &BugReportModel::changed, this, &BugDialogContent::refresh);
    connect(&model_, &BugReportModel::reasonCleared, this, [this] {
        // Clearing the field would emit textChanged, and the connection above would write the
        // empty text back into the model while it is still reporting its own change. The blocker
        // lasts until this lambda ends.
        const QSignalBlocker blocker(reason_);
        reason_->clear();
    });
    connect(&model_, &BugReportModel::bothFailed, this, &BugDialogContent::showErrorDialog);
    // The first call sets the visibility from the model's starting state, as no changed signal has
    // arrived yet.
    refresh();
}

// Public, so it can be called without a click. The field's text is handed over once more first, so
// that what is sent matches what is shown.
void BugDialogContent::sendLogs() {
    model_.setReason(reason_->toPlainText());
    model_.sendLogs();
}

// Once sent, the thanks replace the whole section, and its children are hidden with it whatever
// their own flags say. During a send the label takes the button's place, so a second click cannot
// start another.
void BugDialogContent::refresh() {
    thanks_->setVisible(model_.sent());
    sendSection_->setVisible(!model_.sent());
    preparing_->setVisible(model_.sending());
    send_->setVisible(!model_.sending());
}

void BugDialogContent::showErrorDialog() {
    // Framed, so it stands apart from the page below also without a window manager.
    auto* dialog = new TitledDialog(QStringLiteral("Error"), TitledDialog::hostFor(this));
    dialog->setObjectName(QStringLiteral("bugReportErrorDialog"));
    dialog->setBody(ui::plainLabel(kErrorText, dialog, "errorText"));
    QPushButton* ok = dialog->addAction(QStringLiteral("OK"));
    ok->setObjectName(QStringLiteral("ok"));
    connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    dialog->setMinimumWidth(360);
    errorDialog_ = dialog;
    QPointer<BugDialogContent> self = this;
    // open() below returns at once, so the pointer outlives this call; it is reset when the dialog
    // is destroyed, or errorDialog() would hand out a dangling one.
    connect(dialog, &QObject::destroyed, this, [self] {
        if (self) self->errorDialog_ = nullptr;
    });
    dialog->open();
}

QDialog* showReportDialog(QWidget* from, BugReportDeps deps) {
    auto* dialog = new TitledDialog(BugDialogContent::kTitle, TitledDialog::hostFor(from));
    dialog->setObjectName(QStringLiteral("reportDialog"));
    auto* scroll = new QScrollArea(dialog);
    scroll->setObjectName(QStringLiteral("reportScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent: setWidget makes the scroll area its owner, so the form lives as
    // long as that area.
    auto* content = new BugDialogContent(std::move(deps));
    scroll->setWidget(content);
    dialog->setBody(scroll);
    QPushButton* close = dialog->addAction(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("close"));
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    // A typed reason is asked about before Escape, "Close" or a press outside drops it.
    QPointer<BugDialogContent> body = content;
    // Asked later, when the form may already be gone; the QPointer is null by then and the answer
    // is that there are no changes.
    dialog->setHasChanges([body] { return body && body->model().hasChanges(); });
    // The height follows the form but is at least 560: a hint of 400 gives 540 and is raised to
    // 560, while a hint of 700 gives 840.
    dialog->resize(640, std::max(560, content->sizeHint().height() + 140));
    // The reason is typed right after the click that opens it.
    dialog->setOpensInsideWindow();
    dialog->open();
    // The reason is what the dialog is opened for.
    content->reasonField()->setFocus();
    // The dialog is still open when the caller receives it, so its outcome has to be taken from
    // its signals.
    return dialog;
}

}  // namespace vardelo
