#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "core/value_notifier.h"
#include "models/dataset_db.h"

class QAbstractAnimation;
class QKeyEvent;
class QListView;
class QLabel;
class QStackedLayout;

namespace vardelo {

class DatasetRefresh;
class DsListNotifier;
class OpenedDatasetsNotifier;
class QuerySelectionNotifier;
class MeasurementListState;
class MeasurementListModel;
class TileActions;
class TileThumbnailImageCache;
struct MeasurementListSources;
struct PageServices;

// The scrolling list of dataset tiles of the browser page (and, in picker mode, of the
// copy-from dialog): pages loaded and polled by MeasurementListState, each row a tile
// painted by a delegate.
class MeasurementList : public QWidget {
    Q_OBJECT
  public:
    using PickCallback = std::function<void(const DatasetDBPtr&)>;

    // opened may be null in picker mode; the pages, the selection, the writes and the
    // thumbnails come from the services.
    MeasurementList(DsListNotifier& list, OpenedDatasetsNotifier* opened, bool pickerMode,
                    PickCallback pick, const PageServices& services, QWidget* parent = nullptr);
    // With sources of its own (tests, benchmarks); their empty local and remote pages are
    // those of datasets, whose gateway also fetches the thumbnails, decoded into a cache of
    // the list's own.
    MeasurementList(DsListNotifier& list, OpenedDatasetsNotifier* opened, bool pickerMode,
                    PickCallback pick, const DatasetRefresh& datasets,
                    QuerySelectionNotifier& selection, const MeasurementListSources& sources,
                    QWidget* parent = nullptr);
    ~MeasurementList() override;

    MeasurementListState& state() const { return *state_; }
    TileActions& actions() const { return *actions_; }
    QListView* view() const { return view_; }
    MeasurementListModel* model() const { return model_; }
    // The text shown when the list holds nothing (empty while it is loading).
    QString emptyText() const;
    // "The server cannot be reached..." above the rows while that holds; hidden otherwise.
    QLabel* serverNotice() const { return serverNotice_; }
    // The floating list of schema violations of a tile, or null.
    QWidget* warningPanel() const;
    // Shows the violations of the row's dataset beside its warning sign (none: removes it).
    void showWarningPanel(int row);
    void removeWarningPanel();
    void scrollToTop();
    // The tile that Enter opens and the menu key opens the menu of; the first one when the
    // list has none yet.
    int currentRow() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void build(DsListNotifier& list, OpenedDatasetsNotifier* opened, bool pickerMode,
               PickCallback pick, const DatasetRefresh& datasets,
               QuerySelectionNotifier& selection, MeasurementListSources sources,
               TileThumbnailImageCache& thumbnails);
    void sync();
    void checkNearEnd();
    void checkNearEndLater();
    void onPress(QMouseEvent* event);
    void openMenu(const DatasetDBPtr& dataset, const QPoint& globalPos);
    // Enter, Space, the menu key, Shift+F10 and the moves of the current tile.
    bool onKey(QKeyEvent* event);
    void setCurrentRow(int row);
    void setKeyboardFocus(bool keyboard);
    QStringList shownUuids() const;

    std::unique_ptr<TileThumbnailImageCache> ownThumbnails_;
    std::unique_ptr<TileActions> actions_;
    QPointer<QWidget> warningPanel_;
    int warningRow_ = -1;
    MeasurementListState* state_ = nullptr;
    MeasurementListModel* model_ = nullptr;
    QListView* view_ = nullptr;
    QLabel* empty_ = nullptr;
    QLabel* serverNotice_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    QTimer* tileTimer_ = nullptr;
    QTimer* scopeHint_ = nullptr;
    bool scopeHintDue_ = false;
    bool nearEndCheckDue_ = false;
    QPointer<QAbstractAnimation> scrollAnimation_;
    std::vector<int> listeners_;
    DsListNotifier* list_ = nullptr;
    OpenedDatasetsNotifier* opened_ = nullptr;
    // Its scope record says whether to ask for a scope.
    QuerySelectionNotifier* selection_ = nullptr;
    // Its program's open thumbnail preview, which a click on a thumbnail opens and closes.
    ValueNotifier<FileDBPtr>* preview_ = nullptr;
    int openedListener_ = 0;
};

}  // namespace vardelo
