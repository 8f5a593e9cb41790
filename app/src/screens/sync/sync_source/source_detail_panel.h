#pragma once

// Every field of the selected sync source, its warnings (paused by errors, unmapped scope
// identifiers), the configuration as indented text, and the source's actions: resume,
// reset items, edit, delete, scope mappings, errors and the credentials repair. The page
// hands it each new record and gets asked to read the source again after a change.

#include <QWidget>
#include <functional>

#include "rest/future.h"
#include "screens/sync/sync_source/source_detail_state.h"
#include "services/page_services.h"

class QLabel;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

namespace vardelo::sync_source {

class SyncSourceDetailPanel : public QWidget {
    Q_OBJECT
  public:
    SyncSourceDetailPanel(const sync_client::SyncSourceReadV1& source, const PageServices& services,
                          std::function<void()> refresh, QWidget* parent = nullptr,
                          DetailHooks hooks = {});

    void setSource(const sync_client::SyncSourceReadV1& source);
    SourceDetailState& state() { return *state_; }

    // The value of a field row by its label, empty when the row is absent.
    QString rowValue(const QString& label) const;
    bool hasRow(const QString& label) const;
    QWidget* pausedBanner() const { return paused_; }
    QWidget* unmappedBanner() const { return unmapped_; }
    QPushButton* button(const QString& objectName) const;
    QLabel* configLabel() const { return config_; }

    // The reset question; its result comes through the state.
    QWidget* showResetItemsDialog();

  private:
    void rebuild();
    // The rows and banners as the state has them, made anew only when more than the
    // counters changed.
    void showContent();
    // The resume button's waiting look, set on the button shown.
    void showResumeState();
    // Everything the panel shows but its counters: while it stays the same, a new record
    // only sets the counter labels.
    QString layoutKey() const;
    void setCounters();
    // The rows, banners, configuration and actions into content_.
    void buildContent();
    QWidget* buildBanner(bool paused);

    PageServices services_;
    SourceDetailState* state_;
    std::function<void()> refresh_;
    QVBoxLayout* root_;
    QWidget* content_ = nullptr;
    QWidget* paused_ = nullptr;
    QWidget* unmapped_ = nullptr;
    QLabel* config_ = nullptr;
    // The labels a pass changes, set in place.
    struct Counters {
        QLabel* total = nullptr;
        QLabel* synchronized = nullptr;
        QLabel* failed = nullptr;
        QLabel* unmapped = nullptr;
        QLabel* unmappedBanner = nullptr;
        QLabel* errors = nullptr;
        QLabel* lastUpdate = nullptr;
    } counters_;
    QString shownKey_;
};

}  // namespace vardelo::sync_source
