/*
 * Builds the licence body widget and the two dialogs around it. The body first shows a busy bar,
 * then a zero timer runs load(), which calls the loader and switches the stack to the text or to a
 * failure label; phaseChanged is emitted last. The first dialog opens the second on top of itself,
 * so the registry passed in is used again at click time. Both dialogs are returned already open.
 */
#include "screens/periphery/licence_dialog.h"

#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <stdexcept>

#include "licences/licence_registry.h"
#include "logging/app_logger.h"
#include "screens/periphery/licence_page.h"
#include "settings/version.h"
#include "widgets/titled_dialog.h"

namespace vardelo {

QString readLicenceAsset() {
    QFile file(QStringLiteral(":/LICENSE"));
    // The exception ends up in LicenseContent::load() when this function is the loader; there it
    // is logged and turned into the failure label.
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("the asset \"LICENSE\" cannot be read");
    return QString::fromUtf8(file.readAll());
}

LicenseContent::LicenseContent(Loader loader, QWidget* parent)
    : QWidget(parent), loader_(loader ? std::move(loader) : Loader(&readLicenceAsset)) {
    setObjectName(QStringLiteral("licenseContent"));
    stack_ = new QStackedLayout(this);
    auto* holder = new QWidget(this);
    auto* holderLayout = new QVBoxLayout(holder);
    auto* progress = new QProgressBar(holder);
    progress->setObjectName(QStringLiteral("licenseProgress"));
    // Equal minimum and maximum make the bar a busy indicator, as the load has no measurable
    // progress.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMinimumWidth(300);
    holderLayout->addWidget(progress, 0, Qt::AlignCenter);
    stack_->addWidget(holder);
    // Deferring the load lets the caller connect to phaseChanged after the constructor returns.
    // With this as context object, the call is dropped if the widget is destroyed first.
    QTimer::singleShot(0, this, &LicenseContent::load);
}

void LicenseContent::load() {
    try {
        // When the loader throws, the assignment does not happen, so text() stays empty in the
        // failed phase.
        text_ = loader_();
    } catch (const std::exception& e) {
        logger().e(QString::fromUtf8(e.what()));
        auto* label = new QLabel(kFailure, this);
        label->setObjectName(QStringLiteral("licenseFailure"));
        label->setTextFormat(Qt::PlainText);
        stack_->addWidget(label);
        stack_->setCurrentWidget(label);
        // The phase is stored before the signal, so a slot that asks phase() sees the same value
        // as its argument.
        phase_ = Phase::failed;
        emit phaseChanged(phase_);
        return;
    }
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The label follows the width of the viewport, which word wrap needs; kMaxWidth then stops it
    // from growing beyond 800 pixels.
    scroll->setWidgetResizable(true);
    // Created without a parent because setWidget() below hands ownership to the scroll area.
    auto* label = new QLabel(text_);
    label->setObjectName(QStringLiteral("licenseText"));
    // Fixes the format, since a QLabel otherwise guesses whether its text is rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setMaximumWidth(kMaxWidth);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    scroll->setWidget(label);
    stack_->addWidget(scroll);
    stack_->setCurrentWidget(scroll);
    phase_ = Phase::loaded;
    emit phaseChanged(phase_);
}

TitledDialog* showLicenseDialog(QWidget* from, const LicenceRegistry& licences,
                                LicenseContent::Loader loader) {
    auto* dialog = new TitledDialog(QStringLiteral("vardelo license"), TitledDialog::hostFor(from));
    dialog->setObjectName(QStringLiteral("licenseDialog"));
    dialog->setBody(new LicenseContent(std::move(loader)));
    QPushButton* all = dialog->addAction(QStringLiteral("Show all licenses of used packages"));
    QPushButton* close = dialog->addAction(QStringLiteral("Close"));
    // The dialog is the context object, so the connection ends with it. The registry is captured
    // by reference and must still exist when the button is clicked.
    QObject::connect(all, &QPushButton::clicked, dialog,
                     [dialog, &licences] { showAllLicenseDialog(dialog, licences); });
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    dialog->resize(640, 420);
    // open() returns at once, so the caller receives a dialog that is still showing.
    dialog->open();
    return dialog;
}

TitledDialog* showAllLicenseDialog(QWidget* from, const LicenceRegistry& licences) {
    auto* dialog = new TitledDialog(QStringLiteral("vardelo license"), TitledDialog::hostFor(from));
    dialog->setObjectName(QStringLiteral("allLicensesDialog"));
    LicencePageInfo info;
    info.applicationName = QStringLiteral("License");
    info.version = vardeloVersion();
    info.iconAsset = QStringLiteral(":/assets/fenlow.png");
    info.legalNotice = kMakerLegalNotice;
    // The page reads info and the registry within its constructor and keeps no reference to
    // either, so the local info may go out of scope here.
    auto* page = new LicencePage(info, licences);
    page->setFixedSize(800, 800);
    dialog->setBody(page);
    QPushButton* close = dialog->addAction(QStringLiteral("Close"));
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    dialog->open();
    return dialog;
}

}  // namespace vardelo
