/*
 * Runs a line plot or histogram as a state and a widget. Plot2DAbstractState holds data, axes,
 * cursor value and view transform; Plot2DAbstract arranges the visible parts around it, and
 * LinePlot and Histogram supply the content. New data enters through updatePlotData, which renews
 * the axes and then calls back into build. Changed settings are stored and passed on as an update
 * request, without a rebuild of their own. The parts are built on first show at the latest, and
 * laid out again on each build and resize.
 */
#include "plot_lib/plots/2D/plot_2d.h"

#include <cmath>

#include <QPainter>

#include "plot_lib/gestures/zoom_pan_area.h"
#include "plot_lib/plots/2D/line_painters.h"
#include "plot_lib/plots/axis/axis_strips.h"
#include "plot_lib/plots/generic/overlays.h"

namespace vardelo::plot {

namespace {
constexpr double kPadding = 0.015;
}

Plot2DAbstractState::Plot2DAbstractState(PlotState& plotState, PlotData plotData,
                                         std::function<void()> updateRequest, std::function<void()> rebuild)
    : plotState_(plotState),
      plotData_(std::move(plotData)),
      updateRequest_(std::move(updateRequest)),
      rebuild_(std::move(rebuild)),
      cursorValue_(CursorPosition{}) {}

// The limits live in plotState_ and outlast the axes, which are created anew here; the transform
// is then brought in line with them. Data of another kind gives an empty plot.
void Plot2DAbstractState::buildAxes() {
    const auto* data = std::get_if<LinePlotData>(&plotData_.plotData);
    static const LinePlotData kEmpty{};
    const LinePlotData& lines = data ? *data : kEmpty;
    lineData_ = lines.items;
    auto& limits = plotState_.axisLimits();
    xAxisData_.emplace(limits.xLimits, lines.xInfo, true, kPadding);
    yAxisData_.emplace(limits.yLimits, lines.yInfo, false, kPadding);
    xAxisData_->updateImageTransform(viewTransform_);
    yAxisData_->updateImageTransform(viewTransform_);
}

void Plot2DAbstractState::initState() { buildAxes(); }

void Plot2DAbstractState::updatePlotData(const LinePlotData& data) {
    plotData_.plotData = data;
    auto& limits = plotState_.axisLimits();
    // Limits chosen on one scale do not fit another, so they are dropped before buildAxes reads
    // them. Going from linear to logarithmic in x clears xLimits and leaves yLimits alone;
    // buildAxes then has both axes update the cleared transform.
    if (xAxisData_ && xAxisData_->scaleMode() != data.xInfo.scaleMode) {
        limits.xLimits = LimitSelection{};
        viewTransform_.setIdentity();
    }
    if (yAxisData_ && yAxisData_->scaleMode() != data.yInfo.scaleMode) {
        limits.yLimits = LimitSelection{};
        viewTransform_.setIdentity();
    }
    buildAxes();
    rebuild();
}

void Plot2DAbstractState::reset() {
    // Subsampled data may not suit a changed view, so an update is requested. The rebuild below
    // runs either way.
    if (const auto* lines = std::get_if<LinePlotData>(&plotData_.plotData); lines && lines->isSubSampled) {
        if (updateRequest_) updateRequest_();
    }
    rebuild();
}

// Needs the axes that initState creates. Their zoom is cleared before the transform is updated
// from them.
void Plot2DAbstractState::resetZoom() {
    xAxisData_->resetZoom();
    yAxisData_->resetZoom();
    xAxisData_->updateImageTransform(viewTransform_);
    yAxisData_->updateImageTransform(viewTransform_);
    reset();
}

void Plot2DAbstractState::_onComplexMappingChanged(const netcdf4_agent::ComplexMapping& mapping) {
    plotState_.plotSettings.complexMapping = mapping;
    if (updateRequest_) updateRequest_();
}

void Plot2DAbstractState::onXLogToggle(bool on) {
    plotState_.plotSettings.xLog = on;
    if (updateRequest_) updateRequest_();
}

void Plot2DAbstractState::onYLogToggle(bool on) {
    plotState_.plotSettings.yLog = on;
    if (updateRequest_) updateRequest_();
}

void Plot2DAbstractState::rebuild() {
    if (rebuild_) rebuild_();
}

Plot2DAbstract::Plot2DAbstract(PlotState& plotState, PlotData plotData, std::function<void()> updateRequest,
                               PlotTheme theme, QWidget* parent)
    : QWidget(parent), theme_(std::move(theme)) {
    state_ = std::make_unique<Plot2DAbstractState>(plotState, std::move(plotData), std::move(updateRequest),
                                                   [this] { build(); });
    // This creates the axes but no parts: the content comes from an override in a derived class,
    // which a call during this constructor would not reach.
    state_->initState();
    // Qt then no longer clears the background, so paintEvent has to fill the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

Plot2DAbstract::~Plot2DAbstract() {
    // The parts listen to the state's cursor value: they go before the state does.
    const auto children = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    // Members such as state_ are destroyed right after this body, whereas QWidget's destructor
    // would delete the children later.
    qDeleteAll(children);
}

void Plot2DAbstract::showEvent(QShowEvent*) { ensureBuilt(); }

void Plot2DAbstract::ensureBuilt() {
    if (!built_) build();
}

// Used on the first build alone. The callbacks go through state_, so the frame must not outlive
// it.
PlotViewParts::Inputs Plot2DAbstract::frameInputs() {
    Plot2DAbstractState& s = *state_;
    return {&s.xAxisData(), &s.yAxisData(), &s.viewTransform(), &s.cursorValue(), [this] { state_->reset(); },
            [this](bool on) { state_->onXLogToggle(on); }, [this](bool on) { state_->onYLogToggle(on); }};
}

// The frame is made once and kept, so a gesture under way in zoomArea survives a rebuild. The
// content and the cursor tracker are replaced each time.
void Plot2DAbstract::build() {
    Plot2DAbstractState& s = *state_;
    const auto& settings = s.plotState().plotSettings;
    if (!built_) {
        built_ = true;
        parts_.makeFrame(this, frameInputs(), settings, theme_, nullptr);
    } else {
        parts_.rebuildAxes(settings);
    }
    ++rebuilds_;
    content_ = returnPlotContentWidget(s.lineData(), s.xAxisData(), s.yAxisData(), s.viewTransform(), theme_);
    parts_.zoomArea->setContent(content_);

    delete parts_.cursorTracker;
    parts_.cursorTracker = new CursorTracker(s.cursorValue(), s.xAxisData(), s.yAxisData(), theme_, std::nullopt, this);
    // A child added to an already visible widget stays hidden until it is shown.
    parts_.cursorTracker->show();

    parts_.followComplexMapping(
        this, s.hasComplexData(), settings,
        [this](netcdf4_agent::ComplexMapping m) { state_->_onComplexMappingChanged(m); }, theme_);
    parts_.replaceWarning(this, settings, AxisScaleMode::linear, theme_);
    // The new parts have no geometry until this runs.
    layoutParts();
    update();
}

void Plot2DAbstract::layoutParts() {
    if (!built_) return;
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    const double W = std::max(0, inner.width()), H = std::max(0, inner.height());
    // The x axis is as wide as the plot area, so its ticks line up with the grid.
    // The read-out has a strip of its own below the x axis, clear of its labels.
    const int readOut = parts_.cursorTracker ? parts_.cursorTracker->sizeHint().height() : 0;
    double xHeight = 40;
    // The strips depend on each other: the y strip's width limits the x axis, and the x strip's
    // height limits the y axis. Starting from a height of 40, two passes refine both, and the
    // fixed number rules out endless swinging between two layouts.
    double yWidth = parts_.yStrip->planFor(std::max(0.0, H - readOut - xHeight));
    for (int pass = 0; pass < 2; ++pass) {
        xHeight = parts_.xStrip->planFor(std::max(0.0, W - yWidth));
        yWidth = parts_.yStrip->planFor(std::max(0.0, H - readOut - xHeight));
    }
    const int yw = static_cast<int>(std::ceil(yWidth));
    const int xh = static_cast<int>(std::ceil(xHeight));
    // With an inner area of 600 x 400, yw = 50, xh = 40 and a read-out of 20, the plot area gets
    // 550 x 340, the x strip 550 x 40 and the corner 50 x 40.
    const int upperH = std::max(0, inner.height() - xh - readOut);
    parts_.yStrip->setGeometry(inner.left(), inner.top(), yw, upperH);
    parts_.zoomArea->setGeometry(inner.left() + yw, inner.top(), std::max(0, inner.width() - yw), upperH);
    parts_.corner->setGeometry(inner.left(), inner.top() + upperH, yw, xh);
    parts_.xStrip->setGeometry(inner.left() + yw, inner.top() + upperH, std::max(0, inner.width() - yw), xh);
    if (parts_.cursorTracker)
        parts_.cursorTracker->setGeometry(inner.left(), inner.top() + upperH + xh, std::min(230, inner.width()), readOut);
    if (parts_.toolbar) {
        // QRect's right() is one less than left plus width, hence the + 1. For an inner area from
        // 1 with width 600, a toolbar 100 wide starts at 491 and ends 10 before the edge at 601.
        const QSize t = parts_.toolbar->sizeHint();
        // Above the x axis: the read-out's strip below it moved the axis up.
        parts_.toolbar->setGeometry(inner.right() + 1 - 10 - t.width(), inner.top() + upperH - 10 - t.height(),
                                    t.width(), t.height());
        parts_.toolbar->raise();
    }
    if (parts_.warning) {
        const QSize w = parts_.warning->sizeHint();
        parts_.warning->setGeometry(inner.right() + 1 - 10 - w.width(), inner.top() + 10, w.width(), w.height());
        parts_.warning->raise();
        // The warning and the legend share the top right corner: the legend moves below it.
        if (auto* view = dynamic_cast<PlotContentView*>(content_.data())) {
            // A warning 20 high puts the legend at 34; one without height leaves it at 10.
            view->setLegendTop(w.height() > 0 ? 10 + w.height() + 4 : 10);
        }
    }
}

void Plot2DAbstract::resizeEvent(QResizeEvent*) { layoutParts(); }

void Plot2DAbstract::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), theme_.viewBackground());
}

// The view gets its own copies of lines and axes but refers to the caller's transform, which must
// outlive it.
QWidget* LinePlot::returnPlotContentWidget(const std::vector<netcdf4_agent::LinePlotItem>& lines, AxisData& x,
                                           AxisData& y, ViewTransform& transform, const PlotTheme& theme) {
    return LinePlotPainter(lines, x, y, transform, theme);
}

QWidget* Histogram::returnPlotContentWidget(const std::vector<netcdf4_agent::LinePlotItem>& lines, AxisData& x,
                                            AxisData& y, ViewTransform& transform, const PlotTheme& theme) {
    return HistogramPainter(lines, x, y, transform, theme);
}

}  // namespace vardelo::plot
