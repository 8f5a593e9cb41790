/*
 * Wraps a page and gives the version-check model its dialogs. The model decides when something is
 * to be shown and says so by signals; the slots here build the dialogs from the model's current
 * state. The dialogs and the countdown label are held through QPointer and read as null once
 * deleted. The end of the required-update dialog is reported back to the model, so that a later
 * check can show it again.
 */
#include "screens/periphery/version_checker_widget.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "screens/periphery/updates_dialog.h"
#include "ui_common/icons.h"
#include "widgets/titled_dialog.h"

namespace vardelo {

VersionCheckerWidget::VersionCheckerWidget(QWidget* child, VersionCheckerModel::Deps deps,
                                           bool startChecks, QWidget* parent)
    : QWidget(parent), child_(child) {
    setObjectName(QStringLiteral("versionChecker"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child_) layout->addWidget(child_);
    model_ = new VersionCheckerModel(std::move(deps), this);
    connect(model_, &VersionCheckerModel::requiredUpdateFound, this,
            &VersionCheckerWidget::showUpdateRequiredDialog);
    connect(model_, &VersionCheckerModel::updatesOffered, this,
            &VersionCheckerWidget::offerUpdates);
    connect(model_, &VersionCheckerModel::countdownChanged, this, [this](int value) {
        if (countdownLabel_) countdownLabel_->setText(countdownText(value));
    });
    // Comes last, so that a signal from the first check finds its slots connected.
    if (startChecks) model_->start();
}

void VersionCheckerWidget::showUpdateRequiredDialog() {
    if (requiredDialog_) return;
    const VersionCheckerModel* model = model_;
    auto* dialog =
        new TitledDialog(kRequiredTitle, window(),
                         ui::materialIcon(QStringLiteral("warning"), QColor(0xE6, 0x9A, 0x00), 24));
    dialog->setObjectName(QStringLiteral("updateRequiredDialog"));
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 12, 0);
    layout->setSpacing(12);
    auto* message = new QLabel(kRequiredMessage, body);
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    layout->addWidget(message);
    if (model->lastInfo())
        layout->addWidget(
            buildLatestVersionPanel(*model->lastInfo(), model->runningVersion(), platform_, body));
    // Takes the value of the moment: a dialog shown again with 240 left starts at "04:00", and the
    // ticks update it from there.
    auto* countdown = new QLabel(countdownText(model->countdownValue()), body);
    countdown->setObjectName(QStringLiteral("countdown"));
    countdown->setTextFormat(Qt::PlainText);
    layout->addWidget(countdown);
    layout->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(body);
    dialog->setBody(scroll);
    QPushButton* ok = dialog->addAction(QStringLiteral("OK"));
    connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    // However it goes away, the next check shows it again while the countdown goes on.
    QPointer<VersionCheckerModel> guard(model_);
    connect(dialog, &QDialog::finished, dialog, [guard] {
        if (guard) guard->requiredDialogClosed();
    });
    // Covers a dialog deleted without having finished. Otherwise the model would go on counting it
    // as showing, and act() would return early at later required verdicts.
    connect(dialog, &QObject::destroyed, this, [guard] {
        if (guard) guard->requiredDialogClosed();
    });
    requiredDialog_ = dialog;
    countdownLabel_ = countdown;
    dialog->resize(640, 520);
    // open() returns at once, so the model's signal returns and the countdown starts. A blocking
    // exec() would hold the countdown back until the dialog was closed.
    dialog->open();
}

void VersionCheckerWidget::offerUpdates() {
    offeredDialog_ = showUpdatesDialog(this, {}, model_->runningVersion(), platform_);
}

}  // namespace vardelo
