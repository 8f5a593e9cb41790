// The panel of one plot in the grid: the view for the kind of the newest result (kept while
// the state code stays the same), the axis menu that slides in from the left and the 40 px
// toolbar with its six controls.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QPointer>
#include <QWidget>

#include "axis_widget/axis_menu.h"
#include "netcdf4_agent/engine/plot_data.h"
#include "plot_environment/image_export.h"
#include "plot_environment/panel_stream.h"
#include "plot_lib/utility/plot_theme.h"

class QLabel;
class QToolButton;


namespace vardelo::plotenv {

using netcdf4_agent::PlotData;
using netcdf4_agent::PlotType;

inline constexpr int kToolbarHeight = 40;
inline constexpr int kAxisMenuWidth = 160;
inline constexpr int kToolbarIconSize = 18;

// What one build shows: the kind of view, and whether the view under the view key is kept.
struct ViewChoice {
    PlotType kind = PlotType::empty;
    bool keep = false;
};

// Whether the kind is drawn by a plot view kept under the view key.
bool isPlotViewKind(PlotType kind);
// The placeholder text for the kinds that show EmptyPlot.
QString emptyPlotText(PlotType kind);

// The panel's state without widgets.
class PlotEnvironmentState {
  public:
    // rebuild is the panel's build.
    PlotEnvironmentState(PanelStream& stream, std::function<void()> rebuild);

    // One build's choice; records the codes and the kind.
    ViewChoice chooseView(const PlotData& data);
    // Tells the state which plot view the build left shown under the view key (none for the
    // placeholder and error views).
    void setShownView(std::optional<PlotType> kind) { shownKind_ = kind; }
    // Whether a result leaves the shown plot in place: a read that met another program writing
    // the file, while a plot view shows the last complete read. The panel then says that the
    // file is being written until the next result.
    bool keepsShownPlot(const PlotData* shown, const PlotData& data);
    bool fileBeingWritten() const { return beingWritten_; }

    void toggleMenu();
    void toggleFFT();
    void toggleHistogram();
    // The axis menu's callback: asks for a new result and rebuilds.
    void axisUpdate();
    // The stream's plotUpdateRequest; a state it refuses is logged, not thrown at the UI.
    void requestUpdate();

    bool menuOpen() const { return menuOpen_; }
    std::int64_t previousCode() const { return previousCode_; }
    std::int64_t lastCode() const { return lastCode_; }
    PlotType plotKind() const { return plotKind_; }
    int viewKey() const { return viewKey_; }
    PanelStream& stream() { return stream_; }

  private:
    PanelStream& stream_;
    std::function<void()> rebuild_;
    std::int64_t previousCode_ = 0;
    std::int64_t lastCode_ = 0;
    PlotType plotKind_ = PlotType::empty;
    bool menuOpen_ = false;
    int viewKey_ = 0;
    std::optional<PlotType> shownKind_;
    bool beingWritten_ = false;
};

class PlotEnvironment : public QWidget {
  public:
    PlotEnvironment(std::shared_ptr<PanelStream> stream, ImageExportSettings exportSettings,
                   plot::PlotTheme theme = plot::PlotTheme::light(), QWidget* parent = nullptr);
    // Disposes the stream.
    ~PlotEnvironment() override;

    PlotEnvironmentState& state() { return *state_; }
    // The view shown in the plot area, and its kind.
    QWidget* view() const { return view_; }
    PlotType viewKind() const { return viewKind_; }
    axis::AxisMenu* axisMenu() const { return menu_; }
    QRect viewGeometry() const;
    QToolButton* toolbarButton(const QString& tooltip) const;
    int buildCount() const { return builds_; }

    void build();
    // Another theme: the toolbar, the view and the menu are made again with it.
    void setTheme(plot::PlotTheme theme);
    const plot::PlotTheme& theme() const { return theme_; }
    void resetZoom();
    // Save image to clipboard; failures are logged and change nothing.
    void saveImage();
    // The line over the plot that says its file is being written (hidden otherwise).
    QLabel* writingNote() const { return writingNote_; }

  protected:
    void resizeEvent(QResizeEvent*) override;

  private:
    QWidget* makeView(const netcdf4_agent::SharedPlotData& data, PlotType kind);
    void layoutParts();
    void updateToolbar();
    void applyToolbarIcons();
    void updateWritingNote();

    std::shared_ptr<PanelStream> stream_;
    ImageExportSettings exportSettings_;
    plot::PlotTheme theme_;
    std::unique_ptr<PlotEnvironmentState> state_;
    PlotDataBroadcast::Subscription subscription_;
    netcdf4_agent::SharedPlotData data_;
    QWidget* plotArea_;
    QWidget* menuBox_;
    QWidget* toolbar_;
    QLabel* writingNote_ = nullptr;
    QPointer<QWidget> view_;
    PlotType viewKind_ = PlotType::empty;
    QPointer<axis::AxisMenu> menu_;
    QToolButton* fftButton_ = nullptr;
    QToolButton* histogramButton_ = nullptr;
    QToolButton* correlationButton_ = nullptr;
    QToolButton* settingsButton_ = nullptr;
    QToolButton* resetButton_ = nullptr;
    QToolButton* saveButton_ = nullptr;
    bool themeChanged_ = false;
    int builds_ = 0;
};

}  // namespace vardelo::plotenv
