#pragma once

// The sync settings dialog: connectors, converters, the agent's API tokens, the configured
// agents and the agent's service logs, on the console's header-band frame; it runs the
// settings tour over its first two tabs.

#include <QString>
#include <optional>

#include "rest/future.h"
#include "services/page_services.h"
#include "widgets/header_band_dialog.h"

class QTabWidget;

namespace vardelo::sync_settings {

class SyncSettingsDialog : public HeaderBandDialog {
    Q_OBJECT
  public:
    enum Tab {
        connectorsTab = 0,
        convertersTab = 1,
        apiTokensTab = 2,
        syncAgentsTab = 3,
        logsTab = 4
    };
    static inline const QString kConnectorsStepKey =
        QStringLiteral("sync_settings_tour.connectors");
    static inline const QString kConvertersStepKey =
        QStringLiteral("sync_settings_tour.converters");
    static constexpr int kConvertersStepDelayMs = 350;

    // Opens the dialog above context's window on the tab; completes when it closes.
    static rest::Future<rest::Unit> show(QWidget* context, const PageServices& services,
                                         int initialTabIndex = 0);
    using HeaderBandDialog::show;
    // The same, handing out the dialog (the top bar's hooks and tests).
    static SyncSettingsDialog* open(QWidget* context, const PageServices& services,
                                    int initialTabIndex = 0);

    QTabWidget* tabs() const { return tabs_; }
    enum class TourStep { none, connectors, converters };
    TourStep currentTourStep() const { return current_; }

    ~SyncSettingsDialog() override;

  private:
    SyncSettingsDialog(QWidget* parent, const PageServices& services, int initialTabIndex);
    void checkTour();
    void startConvertersStep();
    void advanceTour();
    void finishTour();

    PageServices services_;
    int initialTab_;
    QTabWidget* tabs_;
    bool connectorsDue_ = false;
    bool convertersDue_ = false;
    TourStep current_ = TourStep::none;
    bool closed_ = false;
    rest::Promise<rest::Unit> closedPromise_;
};

}  // namespace vardelo::sync_settings
