/*
 * Builds the about dialog from small text helpers and a scrollable body, and opens it without
 * waiting for an answer. The server and version texts are read once, while the body is
 * constructed, so an open dialog does not follow a later change of server; the release notes
 * address is worked out anew at each press. The dialog's actions either reject it or open the
 * licence dialog over it.
 */
#include "screens/periphery/about_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include "logging/app_logger.h"
#include "screens/periphery/licence_dialog.h"
#include "session/session_settings.h"
#include "settings/settings_manager.h"
#include "settings/version.h"
#include "ui_common/url_launcher.h"
#include "widgets/titled_dialog.h"
#include "ui_common/outside_text.h"

namespace vardelo {

namespace about {

QString serverText() {
    return QStringLiteral("You are currently connected to server: ") +
           ui::outsideName(SettingsManager::getServerName().value_or(QStringLiteral("null"))) +
           QLatin1Char('.');
}

QString versionLine() {
    return QStringLiteral("The current version of vardelo is:") + QString(9, QLatin1Char(' ')) +
           QString(4, QLatin1Char('\t')) + vardeloVersion() + QStringLiteral(" .");
}

QString releaseNotesUrl() {
    // Trailing slashes all go, so a host ending in "//" still gives a single slash before the page
    // name; an empty host ends the loop at once.
    QString host = SessionSettings::releaseNotesHost();
    while (host.endsWith(QLatin1Char('/'))) host.chop(1);
    return host + QStringLiteral("/vardelo_releases.html");
}

namespace {
QLabel* selectable(const QString& text, QWidget* parent, const char* name) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    // Without a fixed format QLabel guesses one, and a server name that contains tags would be
    // drawn as rich text instead of as written.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}
}  // namespace

BugDialogContent::BugDialogContent(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("aboutContent"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Made without a parent because setWidget below hands it to the scroll area, which then owns
    // it.
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("aboutBody"));
    body->setMaximumWidth(kMaxWidth);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(selectable(serverText(), body, "aboutServer"));
    layout->addWidget(selectable(versionLine(), body, "aboutVersion"));
    auto* releases = new QPushButton(kReleasesButton, body);
    releases->setObjectName(QStringLiteral("aboutReleases"));
    releases->setFlat(true);
    // A push button in a QDialog is an auto-default one unless told otherwise, so Enter could open
    // the release notes.
    releases->setAutoDefault(false);
    releases->setCursor(Qt::PointingHandCursor);
    releases->setStyleSheet(
        QStringLiteral("QPushButton { color: palette(link); border: none; padding: 4px 0; }"));
    connect(releases, &QPushButton::clicked, releases, [] {
        const QString address = releaseNotesUrl();
        if (!ui::launchUrl(QUrl(address)))
            logger().e(QStringLiteral("Could not launch ") + ui::addressForLog(address));
    });
    layout->addWidget(releases, 0, Qt::AlignLeft);
    // Takes up the spare height, so the texts stay together at the top.
    layout->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll);
}

}  // namespace about

TitledDialog* showAboutDialog(QWidget* from, const LicenceRegistry& licences) {
    auto* dialog =
        new TitledDialog(QStringLiteral("About your vardelo"), TitledDialog::hostFor(from));
    dialog->setObjectName(QStringLiteral("aboutDialog"));
    dialog->setBody(new about::BugDialogContent);
    QPushButton* close = dialog->addAction(QStringLiteral("Close"));
    QPushButton* licence = dialog->addAction(QStringLiteral("Show License"));
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    // The registry is captured by reference and read at each press, so it must outlive the dialog;
    // with the dialog as context the connection ends with it.
    QObject::connect(licence, &QPushButton::clicked, dialog,
                     [dialog, &licences] { showLicenseDialog(dialog, licences); });
    dialog->resize(600, 280);
    dialog->open();
    return dialog;
}

}  // namespace vardelo
