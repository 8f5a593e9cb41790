/*
 * Makes and remakes the widgets around a plot's content, all as children of the host widget.
 * makeFrame() has to run first, because it stores the strips and axis data that rebuildAxes() and
 * replaceWarning() rely on. The toolbar and the warning are handled by later calls, which delete
 * the old widget before making its successor.
 */
#include "plot_lib/plots/generic/plot_view_parts.h"

#include "plot_lib/gestures/zoom_pan_area.h"
#include "plot_lib/plots/axis/axis_strips.h"
#include "plot_lib/plots/generic/overlays.h"

namespace vardelo::plot {

void PlotViewParts::makeFrame(QWidget* host, const Inputs& in, const netcdf4_agent::PlotSettings& settings,
                              const PlotTheme& theme, QWidget* content) {
    xData = in.x;
    yData = in.y;
    yStrip = new yAxis({in.y, in.transform, in.onChanged, in.cursor, theme, settings.yLog, in.onYLog}, host);
    xStrip = new xAxis({in.x, in.transform, in.onChanged, in.cursor, theme, settings.xLog, in.onXLog}, host);
    corner = new EmptyCursorTracker(host);
    zoomArea = ZoomPanArea::PlotZoomPanArea(*in.transform, content, in.x, in.y, *in.cursor, in.onChanged, host);
    // A child added to a host that is already visible stays hidden until show() is called on it.
    for (QWidget* part : {static_cast<QWidget*>(yStrip), static_cast<QWidget*>(xStrip), static_cast<QWidget*>(corner),
                          static_cast<QWidget*>(zoomArea)}) {
        part->show();
    }
}

void PlotViewParts::rebuildAxes(const netcdf4_agent::PlotSettings& settings) {
    xStrip->rebuild(settings.xLog);
    yStrip->rebuild(settings.yLog);
}

void PlotViewParts::followComplexMapping(QWidget* host, bool hasComplexData,
                                         const netcdf4_agent::PlotSettings& settings,
                                         std::function<void(netcdf4_agent::ComplexMapping)> onChanged,
                                         const PlotTheme& theme) {
    if (hasComplexData) {
        if (!toolbar || toolbarMode != settings.complexMapping.mode) {
            delete toolbar;
            toolbar = new ComplexMappingToolbar(settings.complexMapping, true, std::move(onChanged), theme, host);
            toolbarMode = settings.complexMapping.mode;
            toolbar->show();
        } else {
            toolbar->state().follow(settings.complexMapping);
        }
    } else if (toolbar) {
        delete toolbar;
        toolbar = nullptr;
        // Cleared together with the pointer, so the mode kept here is that of a toolbar that
        // exists.
        toolbarMode.reset();
    }
}

void PlotViewParts::replaceWarning(QWidget* host, const netcdf4_agent::PlotSettings& settings, AxisScaleMode z,
                                   const PlotTheme& theme) {
    // The first call deletes a null pointer, which does nothing. The scale modes come from the
    // axis data kept by makeFrame().
    delete warning;
    warning = new LogScaleWarning(settings, xData->scaleMode(), yData->scaleMode(), z, theme, host);
    warning->show();
}

}  // namespace vardelo::plot
