/*
 * Builds a form with an environment name, a launch button and a status text, and puts it into a
 * scrollable dialog. A click runs the launcher asynchronously; the button stays disabled until the
 * status text arrives, so one page has at most one launch under way.
 */
#include "screens/sync_agent_dialog/sync_agent_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui_common/plain_label.h"
#include "widgets/titled_dialog.h"

namespace vardelo {

SyncAgentPage::SyncAgentPage(LegacyLauncher launcher, QWidget* parent)
    : QWidget(parent), launcher_(std::move(launcher)) {
    setObjectName(QStringLiteral("syncAgentPage"));
    setMinimumWidth(400);
    setMaximumWidth(800);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new QLabel(QStringLiteral("Python Environment"), this));
    environment_ = new QLineEdit(QStringLiteral("base"), this);
    environment_->setObjectName(QStringLiteral("environmentField"));
    environment_->setPlaceholderText(QStringLiteral("Enter the name of the Python environment"));
    column->addWidget(environment_);
    launch_ = new QPushButton(QStringLiteral("Launch Python Sync"), this);
    launch_->setObjectName(QStringLiteral("launch"));
    // Inside a dialog a push button is an auto-default one, so Enter in the name field could press
    // it and start a launch.
    launch_->setAutoDefault(false);
    column->addWidget(launch_, 0, Qt::AlignLeft);
    status_ = ui::plainLabel(QString(), this, "status");
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(status_);
    column->addStretch(1);
    connect(launch_, &QPushButton::clicked, this, &SyncAgentPage::launchSync);
}

void SyncAgentPage::launchSync() {
    // The flag goes up before the launcher is called and comes down only in the callback.
    if (launching_) return;
    launching_ = true;
    status_->clear();
    launch_->setEnabled(false);
    launch_->setText(QStringLiteral("Launching…"));
    // The dialog can be closed while the program still runs; the guarded pointer then turns null
    // and the late result is dropped.
    QPointer<SyncAgentPage> self(this);
    launcher_.launch(environment_->text()).onValue([self](const QString& status) {
        if (!self) return;
        ui::setPlainText(self->status_, status);
        self->launching_ = false;
        self->launch_->setEnabled(true);
        self->launch_->setText(QStringLiteral("Launch Python Sync"));
    });
}

TitledDialog* showSyncDialog(QWidget* from, LegacyLauncher launcher) {
    auto* dialog =
        new TitledDialog(QStringLiteral("Python sync agent"), TitledDialog::hostFor(from));
    dialog->setObjectName(QStringLiteral("pythonSyncDialog"));
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area takes ownership of the page, which is why neither gets a parent here.
    scroll->setWidget(new SyncAgentPage(std::move(launcher)));
    scroll->setMinimumWidth(420);
    dialog->setBody(scroll);
    auto* close = dialog->addAction(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("close"));
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    // open() shows the dialog window-modally and returns at once, so the caller gets a dialog that
    // is still open.
    dialog->open();
    return dialog;
}

}  // namespace vardelo
