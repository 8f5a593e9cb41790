#pragma once

// The updates dialog of the title bar's menu and of the version check's offer.

#include <QWidget>
#include <functional>

#include "rest/future.h"
#include "screens/periphery/updates_list.h"
#include "screens/periphery/version_info.h"

class QDialog;
class QStackedLayout;

namespace vardelo {

class TitledDialog;

// The dialog's body: fetches the released-versions document when built and shows a
// progress indicator, "Sorry, something went wrong." or the updates list with the
// "Suggest new feature" button.
class UpdatesContent : public QWidget {
    Q_OBJECT
  public:
    enum class Phase { loading, failed, loaded };
    using Fetch = std::function<rest::Future<VardeloVersionInfo>()>;
    static constexpr int kMaxWidth = 800;
    static inline const QString kFailure = QStringLiteral("Sorry, something went wrong.");
    static inline const QString kSuggest = QStringLiteral("Suggest new feature");
    static inline const QString kSuggestHint =
        QStringLiteral("If you would like a feature that is not yet there.");

    // Empty fetch: fetchVardeloVersionInfo; empty running: vardeloVersion().
    explicit UpdatesContent(Fetch fetch = {}, QString running = {},
                            DownloadPlatform platform = currentDownloadPlatform(),
                            QWidget* parent = nullptr);

    Phase phase() const { return phase_; }

  signals:
    void phaseChanged(Phase phase);

  private:
    void showResult(const VardeloVersionInfo& info);
    void showFailure(const QString& error);

    QString running_;
    DownloadPlatform platform_;
    QStackedLayout* stack_;
    Phase phase_ = Phase::loading;
};

// Title "Vardelo Updates", one action "Close"; shown without blocking and answered. Empty
// running: vardeloVersion().
TitledDialog* showUpdatesDialog(QWidget* from, UpdatesContent::Fetch fetch = {},
                                QString running = {},
                                DownloadPlatform platform = currentDownloadPlatform());

}  // namespace vardelo
