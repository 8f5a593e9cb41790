// The parts every plot view has around its content: the two axis strips, the empty corner,
// the zoom area, the cursor read-out, the complex mapping toolbar and the log-scale warning.
// The views own them as children; this keeps the making and remaking in one place.
#pragma once

#include <functional>
#include <optional>

#include <QWidget>

#include "netcdf4_agent/data_structures/plot_state.h"
#include "plot_lib/plots/axis/axis_data.h"
#include "plot_lib/plots/axis/view_transform.h"
#include "plot_lib/utility/observable.h"
#include "plot_lib/utility/plot_theme.h"

namespace vardelo::plot {

class xAxis;
class yAxis;
class ZoomPanArea;
class CursorTracker;
class ComplexMappingToolbar;
class LogScaleWarning;
class EmptyCursorTracker;

struct PlotViewParts {
    // What the axis strips and the zoom area work on; all of it outlives the parts.
    struct Inputs {
        AxisData* x = nullptr;
        AxisData* y = nullptr;
        ViewTransform* transform = nullptr;
        CursorValue* cursor = nullptr;
        std::function<void()> onChanged;  // after a zoom, pan or axis drag
        std::function<void(bool)> onXLog;
        std::function<void(bool)> onYLog;
    };

    // The y and x strips, the corner and the zoom area around `content`, made and shown in
    // this order, so later parts stack above them.
    void makeFrame(QWidget* host, const Inputs& in, const netcdf4_agent::PlotSettings& settings, const PlotTheme& theme,
                   QWidget* content);
    // The strips after the settings changed.
    void rebuildAxes(const netcdf4_agent::PlotSettings& settings);
    // The toolbar stays while its mode stays, so a slider drag is not cut by arriving results.
    void followComplexMapping(QWidget* host, bool hasComplexData, const netcdf4_agent::PlotSettings& settings,
                              std::function<void(netcdf4_agent::ComplexMapping)> onChanged, const PlotTheme& theme);
    // A warning made anew for the current scale modes.
    void replaceWarning(QWidget* host, const netcdf4_agent::PlotSettings& settings, AxisScaleMode z,
                        const PlotTheme& theme);

    ZoomPanArea* zoomArea = nullptr;
    xAxis* xStrip = nullptr;
    yAxis* yStrip = nullptr;
    EmptyCursorTracker* corner = nullptr;
    CursorTracker* cursorTracker = nullptr;
    ComplexMappingToolbar* toolbar = nullptr;
    std::optional<netcdf4_agent::ComplexMappingMode> toolbarMode;
    LogScaleWarning* warning = nullptr;
    const AxisData* xData = nullptr;
    const AxisData* yData = nullptr;
};

}  // namespace vardelo::plot
