/*
 * Assembles the settings tabs in one dialog, reports its closing through a future and runs a tour
 * of up to two steps over the first two tabs. open() shows the dialog and queues checkTour(),
 * which compares the stored seen version with the version of each step. The tour service then
 * calls back into advanceTour() and finishTour(), and closed_ stops steps still queued once the
 * dialog has finished.
 */
#include "screens/sync/sync_top_bar/sync_settings/sync_settings_dialog.h"

#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include "screens/sync/sync_top_bar/sync_settings/api_tokens_tab.h"
#include "screens/sync/sync_top_bar/sync_settings/packages_tab.h"
#include "screens/sync/sync_top_bar/sync_settings/sync_agents_tab.h"
#include "screens/sync/sync_top_bar/sync_settings/sync_logs_tab.h"
#include "services/onboarding/sync_tour.h"
#include "services/onboarding/tour_overlay.h"
#include "settings/settings_manager.h"
#include "ui_common/icons.h"
#include "widgets/dialog_keys.h"

namespace vardelo::sync_settings {

using onboarding::SyncTour;

// The future completes on the dialog's finished signal, or in the destructor if that signal did
// not come.
rest::Future<rest::Unit> SyncSettingsDialog::show(QWidget* context, const PageServices& services,
                                                  int initialTabIndex) {
    return open(context, services, initialTabIndex)->closedPromise_.future();
}

SyncSettingsDialog* SyncSettingsDialog::open(QWidget* context, const PageServices& services,
                                             int initialTabIndex) {
    // A null context gives a dialog without a parent window.
    auto* dialog =
        new SyncSettingsDialog(context ? context->window() : nullptr, services, initialTabIndex);
    dialog->fitToWindow(0.9, 0.9, QSize(900, 750));
    dialog->QDialog::show();
    // The tour check waits for the first frame.
    QPointer<SyncSettingsDialog> self(dialog);
    // Using the dialog as the timer's context drops the call if the dialog is destroyed first.
    QTimer::singleShot(0, dialog, [self] {
        if (self) self->checkTour();
    });
    return dialog;
}

SyncSettingsDialog::SyncSettingsDialog(QWidget* parent, const PageServices& services,
                                       int initialTabIndex)
    : HeaderBandDialog(QStringLiteral("Sync Settings"), parent,
                       ui::materialIcon(QStringLiteral("settings"))),
      services_(services),
      initialTab_(initialTabIndex) {
    setObjectName(QStringLiteral("syncSettingsDialog"));
    useConsoleDialogKeys(this);
    tabs_ = new QTabWidget;
    tabs_->setObjectName(QStringLiteral("settingsTabs"));
    tabs_->setDocumentMode(true);
    // The order of the addTab calls has to match the Tab enum, whose values are used as tab
    // indexes: Connectors is 0 and Logs is 4.
    tabs_->addTab(makeConnectorsTab(services_.sync, services_.tour, kConnectorsStepKey),
                  ui::materialIcon(QStringLiteral("storage")), QStringLiteral("Connectors"));
    tabs_->addTab(makeConvertersTab(services_.sync, services_.tour, kConvertersStepKey),
                  ui::materialIcon(QStringLiteral("transform")), QStringLiteral("Converters"));
    tabs_->addTab(new ApiTokensTab(services_.sync), ui::materialIcon(QStringLiteral("key")),
                  QStringLiteral("API Tokens"));
    tabs_->addTab(new SyncAgentsTab, ui::materialIcon(QStringLiteral("hub")),
                  QStringLiteral("Sync Agents"));
    tabs_->addTab(new SyncLogsTab(services_.sync), ui::materialIcon(QStringLiteral("article")),
                  QStringLiteral("Logs"));
    // An index out of range, such as -1 or 5 with these five tabs, leaves the first tab current.
    if (initialTabIndex >= 0 && initialTabIndex < tabs_->count())
        tabs_->setCurrentIndex(initialTabIndex);
    setBody(tabs_);

    // The tour service holds these callbacks until the tour is unregistered, so they reach the
    // dialog through a guarded pointer.
    QPointer<SyncSettingsDialog> self(this);
    services_.tour.registerTour(
        SyncTour::settingsTourName,
        [self] {
            if (self) self->advanceTour();
        },
        [self] {
            if (self) self->finishTour();
        });
    onboarding::SyncTourKeyboard::ensureInstalled(services_.tour, services_.keys);
    connect(this, &QDialog::finished, this, [this] {
        // Set first, so that a tour step still waiting on a timer finds the dialog closed and does
        // not start.
        closed_ = true;
        services_.tour.unregisterTour(SyncTour::settingsTourName);
        closedPromise_.resolve({});
    });
}

SyncSettingsDialog::~SyncSettingsDialog() {
    // A dialog deleted with its parent emits no finished signal, so its tour is removed here.
    // After a normal close this is skipped, which leaves alone a registration made since by
    // another dialog under the same name.
    if (!closed_) services_.tour.unregisterTour(SyncTour::settingsTourName);
    closedPromise_.resolve({});
}

void SyncSettingsDialog::checkTour() {
    // Opening on another tab, for instance from the agent menu, starts no tour, so the user stays
    // on the tab asked for.
    if (closed_ || initialTab_ != connectorsTab) return;
    const auto seen = SettingsManager::getSyncSettingsTourSeenVersion();
    const QStringList steps = SyncTour::settingsStepVersions();
    // Each step has a version of its own, so someone who saw an earlier tour gets only the steps
    // that are newer. value() yields an empty string if the list is shorter.
    connectorsDue_ = SyncTour::_isNewer(steps.value(0), seen);
    convertersDue_ = SyncTour::_isNewer(steps.value(1), seen);
    if (!connectorsDue_ && !convertersDue_) return;
    if (connectorsDue_) {
        current_ = TourStep::connectors;
        tabs_->setCurrentIndex(connectorsTab);
        services_.tour.start(SyncTour::settingsTourName, {kConnectorsStepKey});
        return;
    }
    startConvertersStep();
}

// Switches the tab first and starts the tour from the event loop, with a further delay of 350 ms,
// so the page holding the target is already current.
void SyncSettingsDialog::startConvertersStep() {
    if (closed_) return;
    current_ = TourStep::converters;
    tabs_->setCurrentIndex(convertersTab);
    QPointer<SyncSettingsDialog> self(this);
    QTimer::singleShot(0, this, [self] {
        // The dialog can be closed between the tab switch and this call.
        if (!self || self->closed_) return;
        self->services_.tour.start(SyncTour::settingsTourName, {kConvertersStepKey},
                                   std::chrono::milliseconds(kConvertersStepDelayMs));
    });
}

// With both steps due, the first call finds connectors and moves on to converters; the next call
// finds converters and finishes. With one step due, the first call finishes.
void SyncSettingsDialog::advanceTour() {
    if (current_ == TourStep::connectors && convertersDue_) {
        startConvertersStep();
        return;
    }
    finishTour();
}

void SyncSettingsDialog::finishTour() {
    current_ = TourStep::none;
    // One content version is stored for the whole tour, whichever steps were shown, so both count
    // as seen up to that version.
    SettingsManager::setSyncSettingsTourSeenVersion(SyncTour::settingsContentVersion());
}

}  // namespace vardelo::sync_settings
