/*
 * Shows a stack of pages that starts with a busy indicator and gains a second page once the
 * version fetch ends. The constructor starts the fetch, and its callback passes the outcome to the
 * failure page or the result page. An exception while the result is being built ends on the
 * failure page too. Both paths set the phase before they signal it, so a slot that reads phase()
 * sees the new value.
 */
#include "screens/periphery/updates_dialog.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QUrl>
#include <QVBoxLayout>

#include "logging/app_logger.h"
#include "session/session_settings.h"
#include "settings/version.h"
#include "ui_common/icons.h"
#include "ui_common/url_launcher.h"
#include "utils/error_texts.h"
#include "widgets/titled_dialog.h"
#include "ui_common/outside_text.h"

namespace vardelo {

UpdatesContent::UpdatesContent(Fetch fetch, QString running, DownloadPlatform platform,
                               QWidget* parent)
    : QWidget(parent),
      running_(running.isEmpty() ? vardeloVersion() : std::move(running)),
      platform_(platform) {
    setObjectName(QStringLiteral("updatesContent"));
    stack_ = new QStackedLayout(this);
    auto* progress = new QProgressBar(this);
    progress->setObjectName(QStringLiteral("updatesProgress"));
    // A range of 0 to 0 makes Qt draw a busy animation instead of a percentage, as the fetch
    // reports no progress.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(300);
    auto* holder = new QWidget(this);
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->addWidget(progress, 0, Qt::AlignCenter);
    stack_->addWidget(holder);

    QPointer<UpdatesContent> self(this);
    rest::Future<VardeloVersionInfo> fetched;
    // A fetch that throws before returning a future is turned into a failed future, so both kinds
    // of failure arrive through the one callback below.
    try {
        fetched = fetch ? fetch() : fetchVardeloVersionInfo();
    } catch (...) {
        fetched = rest::Future<VardeloVersionInfo>::failed(std::current_exception());
    }
    // The widget can be destroyed while the fetch is still running. The captured QPointer is then
    // null and the outcome is dropped.
    fetched.onFinished([self](const rest::Future<VardeloVersionInfo>& result) {
        if (!self) return;
        if (result.hasError()) {
            self->showFailure(exceptionText(result.error()));
            return;
        }
        // Building the list throws when a version text cannot be compared, so a document that
        // arrived well can still end on the failure page.
        try {
            self->showResult(result.value());
        } catch (...) {
            self->showFailure(exceptionText(std::current_exception()));
        }
    });
}

void UpdatesContent::showFailure(const QString& error) {
    // The cause goes to the log alone; the user sees the fixed text.
    logger().e(error);
    auto* label = new QLabel(kFailure, this);
    label->setObjectName(QStringLiteral("updatesFailure"));
    label->setTextFormat(Qt::PlainText);
    stack_->addWidget(label);
    stack_->setCurrentWidget(label);
    phase_ = Phase::failed;
    emit phaseChanged(phase_);
}

void UpdatesContent::showResult(const VardeloVersionInfo& info) {
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("updatesBody"));
    body->setMaximumWidth(kMaxWidth);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 12, 0);
    layout->addWidget(buildUpdatesList(info, running_, platform_, body));
    auto* suggest =
        new QPushButton(ui::materialIcon(QStringLiteral("lightbulb"), {}, 18), kSuggest, body);
    suggest->setObjectName(QStringLiteral("suggestFeature"));
    // Qt makes push buttons in a dialog auto-default, so without this the Enter key could press
    // the button.
    suggest->setAutoDefault(false);
    connect(suggest, &QPushButton::clicked, suggest, [] {
        const QString address = SessionSettings::issueTrackerAddress();
        if (!ui::launchUrl(QUrl(address)))
            logger().e(QStringLiteral("Could not launch ") + ui::addressForLog(address));
    });
    layout->addSpacing(12);
    layout->addWidget(suggest, 0, Qt::AlignLeft);
    auto* hint = new QLabel(kSuggestHint, body);
    hint->setTextFormat(Qt::PlainText);
    layout->addWidget(hint);
    layout->addStretch(1);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("updatesScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The body follows the width of the viewport up to kMaxWidth, which matters because the
    // horizontal scroll bar is off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(body);
    stack_->addWidget(scroll);
    // A stacked layout keeps its current page when another is added, so the switch from the
    // progress page has to be explicit.
    stack_->setCurrentWidget(scroll);
    phase_ = Phase::loaded;
    emit phaseChanged(phase_);
}

TitledDialog* showUpdatesDialog(QWidget* from, UpdatesContent::Fetch fetch, QString running,
                                DownloadPlatform platform) {
    auto* dialog = new TitledDialog(QStringLiteral("Vardelo Updates"), TitledDialog::hostFor(from));
    dialog->setObjectName(QStringLiteral("updatesDialog"));
    // The fetch starts here, inside the constructor, before the dialog is opened.
    auto* content = new UpdatesContent(std::move(fetch), std::move(running), platform);
    dialog->setBody(content);
    QPushButton* close = dialog->addAction(QStringLiteral("Close"));
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    dialog->resize(860, 680);
    dialog->open();
    return dialog;
}

}  // namespace vardelo
