#pragma once

// The browser page: the dataset list with its controls on the left, a drag handle, and the
// dataset tab strip on the right.

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "models/dataset_db.h"
#include "screens/opened_dataset/opened_datasets_panel.h"
#include "services/page_services.h"

#include "screens/home/title_bar.h"
#include "services/page_services.h"

class QToolButton;
class QAbstractButton;

namespace vardelo {

class DsListNotifier;
class MultiTab;
class OpenedDatasetsNotifier;
class SessionEnd;

// The home route's own tab model, for every view below it.
class OpenedDatasetsScope : public QWidget, public TitleBarClient {
    Q_OBJECT
  public:
    bool drawsOwnTitleBar() const override { return true; }
    // sessionEnd keeps the open tabs when the session was lost.
    explicit OpenedDatasetsScope(SessionEnd& sessionEnd, QWidget* parent = nullptr);
    ~OpenedDatasetsScope() override;
    OpenedDatasetsNotifier& notifier() { return *notifier_; }
    // The model of the nearest scope above widget, or none.
    static OpenedDatasetsNotifier* of(QWidget* widget);

  private:
    SessionEnd& sessionEnd_;
    std::unique_ptr<OpenedDatasetsNotifier> notifier_;
};

class BrowserApp : public QWidget {
    Q_OBJECT
  public:
    // Opens the dataset editor in create mode for record, its saves going to the page's list
    // model; onSaved runs after a successful save.
    using CreateDatasetEditor = std::function<void(
        DatasetDBPtr record, std::function<void()> onSaved, DsListNotifier* list, QWidget* parent)>;
    // Handed in by whoever builds the page.
    struct Deps {
        // The slots of every dataset panel of the page.
        OpenedDatasetsPanel::Deps panel;
        // None: "Create a new dataset" only logs that the editor is not available.
        CreateDatasetEditor createDatasetEditor;
    };
    // The record a press on "Create a new dataset" hands to the editor.
    DatasetDBPtr newEmptyDataset(const std::string& scopeUuid) const;

    static constexpr double kMinListWidth = 220;
    static constexpr double kMaxFirstWidth = 330;
    static constexpr int kHandleWidth = 11;
    static constexpr int kMaxFilterWidth = 800;

    BrowserApp(const PageServices& services, OpenedDatasetsNotifier& opened,
               QWidget* parent = nullptr, Deps deps = {});
    ~BrowserApp() override;

    // The first width: the stored one, else 0.26 of the window within 220 ... 330; then
    // limited to 220 ... max(220, 0.75 of the window).
    static double initialListWidth(std::optional<double> stored, double windowWidth);
    static double maxListWidth(double windowWidth);
    // A drag by dx from width, limited as above.
    static double draggedListWidth(double width, double dx, double windowWidth);
    // The ranking filter after the favourites and the hidden toggles.
    static std::optional<qint64> favouritesToggled(std::optional<qint64> ranking);
    static std::optional<qint64> hiddenToggled(std::optional<qint64> ranking);

    DsListNotifier& dsListNotifier() { return *list_; }
    MultiTab* multiTab() const { return tabs_; }
    double listPanelWidth() const { return width_.value_or(0); }
    void dragHandle(double dx);
    void _createEmptyDataset();
    // After the editor saved uuid: its local row opened as a new tab while the page is on screen.
    void openSavedDataset(const std::string& uuid);
    QToolButton* favouritesButton() const { return favourites_; }
    QToolButton* hiddenButton() const { return hidden_; }
    QWidget* filterBlock() const { return filters_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void relayout();
    void updateToggles();

    PageServices services_;
    OpenedDatasetsNotifier& opened_;
    Deps deps_;
    std::unique_ptr<DsListNotifier> list_;
    std::optional<double> width_;
    QWidget* left_;
    QWidget* handle_;
    MultiTab* tabs_;
    QWidget* filters_ = nullptr;
    QToolButton* favourites_;
    QToolButton* hidden_;
};

// The switch in the live tab's header: whether a new live dataset brings the live tab forward.
class LivePlotSettingsWidget : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kScale = 0.7;
    static inline const QString kToolTip =
        QStringLiteral("Switch to live tab \n when new live plot");

    explicit LivePlotSettingsWidget(QWidget* parent = nullptr);
    bool showLivePlot() const { return showLivePlot_; }
    QAbstractButton* toggle() const { return switch_; }

  private:
    bool showLivePlot_;
    QAbstractButton* switch_;
};

}  // namespace vardelo
