/*
 * Shows one heatmap item with its axes, colour bar and read-out, and sorts user actions into those
 * that only redraw and those that ask for new data. HeatMapState holds the shared result, the axis
 * and colour bar models and the view transform; HeatMap holds the widgets that point into them. A
 * new result passes through takeItem() and takeOverNewItem() to the rebuild callback, which is
 * HeatMap::build(). Log and complex mapping changes store a setting and call the update request
 * instead. initState() must come before any use of the axes, and the HeatMap constructor sees to
 * that.
 */
#include <algorithm>
#include <cmath>
#include "plot_lib/plots/heatmap/heatmap.h"

#include <cmath>

#include <QPainter>

#include "plot_lib/gestures/zoom_pan_area.h"
#include "plot_lib/plots/axis/axis_strips.h"
#include "plot_lib/plots/cbar/color_bar_widget.h"
#include "plot_lib/plots/generic/overlays.h"
#include "plot_lib/plots/heatmap/vertex_heatmap.h"

namespace vardelo::plot {

namespace {

// Lets item_ point at something from the start, so heatMapItem() can be read even when the first
// result holds no heatmap.
const HeatMapItem kNoItem{};

// The pointer leads into data and is good only as long as data lives. Null data, another kind of
// plot and an empty item list all give nullptr.
const HeatMapItem* firstItem(const PlotData* data) {
    if (!data) return nullptr;
    if (auto* heatmap = std::get_if<HeatMapData>(&data->plotData); heatmap && !heatmap->items.empty())
        return &heatmap->items.front();
    return nullptr;
}

constexpr int kColorBarGap = 10;
constexpr int kRightBox = 80;

}  // namespace

HeatMapState::HeatMapState(PlotState& plotState, PlotData plotData, std::function<void()> updateRequest,
                           std::function<void()> rebuild)
    : HeatMapState(plotState, std::make_shared<const PlotData>(std::move(plotData)), std::move(updateRequest),
                   std::move(rebuild)) {}

// The state code and the complex flag are read in the initialiser list, before the body moves
// plotData away. Null data gives the code -1 and no complex data.
HeatMapState::HeatMapState(PlotState& plotState, std::shared_ptr<const PlotData> plotData,
                           std::function<void()> updateRequest, std::function<void()> rebuild)
    : plotState_(plotState),
      stateCode_(plotData ? plotData->stateCode : -1),
      hasComplexData_(plotData && plotData->hasComplexData),
      updateRequest_(std::move(updateRequest)),
      rebuild_(std::move(rebuild)),
      item_(&kNoItem),
      cursorValue_(CursorPosition{}) {
    takeItem(std::move(plotData));
}

// item_ and plotData_ change together, since the item lives inside the shared result. Moving the
// shared pointer does not move the result itself, so the item found beforehand stays valid.
void HeatMapState::takeItem(std::shared_ptr<const PlotData> data) {
    if (const HeatMapItem* item = firstItem(data.get())) {
        item_ = item;
        plotData_ = std::move(data);
        refiner_.setSource(plotData_, item_);
    }
}

// emplace() builds the new value inside the same optional, so the address of each axis stays the
// same and widgets may keep pointing to it. The x and y axes work on the limits in the plot state,
// while z gets a LimitSelection made from the min and max there.
void HeatMapState::buildAxes() {
    auto& limits = plotState_.axisLimits();
    xAxisData_.emplace(limits.xLimits, item_->xInfo, true, 0.0);
    yAxisData_.emplace(limits.yLimits, item_->yInfo, false, 0.0);
    zAxisData_.emplace(AxisData::withOwnLimits(LimitSelection{limits.zLimits.min, limits.zLimits.max}, item_->zInfo,
                                               false, 0.0));
}

namespace {

// Stops at the first value: a grid with any number in it costs next to nothing.
bool holdsOnlyNaN(const netcdf4_agent::SharedValues& values) {
    // An empty grid also gives true, because all_of() finds no value to object.
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isnan(v); });
}

}  // namespace

void HeatMapState::bringTransformUpToDate() {
    xAxisData_->updateImageTransform(viewTransform_);
    yAxisData_->updateImageTransform(viewTransform_);
}

// The axes must exist before the transform is computed from them. The colour bar model is made
// only here; later results are put into it with setData(), so the widget's reference to it holds.
void HeatMapState::initState() {
    buildAxes();
    auto& zLimits = plotState_.axisLimits().zLimits;
    cBarData_ = std::make_unique<CBarData>(item_->zInfo, item_->zHistogram, zLimits, item_->zInfo.scaleMode);
    cBarData_->onlyNaN = holdsOnlyNaN(item_->zValues);
    // A colour bar change needs a new result from the worker and also a redraw of the view with
    // the item now held.
    cBarData_->setListener([this] {
        requestUpdate();
        rebuild();
    });
    bringTransformUpToDate();
}

// Wraps bare heatmap data as a full result, with this view's own state code and complex flag and
// no axis values.
void HeatMapState::updateImageData(HeatMapData data) {
    updateImageData(std::make_shared<const PlotData>(netcdf4_agent::PlotType::heatMap, std::move(data),
                                                     std::vector<netcdf4_agent::AxisValues>{}, stateCode_,
                                                     hasComplexData_));
}

void HeatMapState::updateImageData(std::shared_ptr<const PlotData> data) {
    // The parts still point into the item shown until the rebuild below.
    const std::shared_ptr<const PlotData> shown = plotData_;
    takeItem(std::move(data));
    takeOverNewItem();
}

// Compares the old axes with the new item, so it has to run before buildAxes() replaces them. If x
// was linear and the new item is logarithmic, the x limits fall back to the default selection;
// with an unchanged scale the user's zoom survives the new data.
void HeatMapState::takeOverNewItem() {
    auto& limits = plotState_.axisLimits();
    if (xAxisData_->scaleMode() != item_->xInfo.scaleMode) {
        limits.xLimits = LimitSelection{};
        viewTransform_.setIdentity();
    }
    if (yAxisData_->scaleMode() != item_->yInfo.scaleMode) {
        limits.yLimits = LimitSelection{};
        viewTransform_.setIdentity();
    }
    if (zAxisData_->scaleMode() != item_->zInfo.scaleMode) {
        // Automatic colour limits on the new scale; the colour stops stay.
        limits.zLimits = netcdf4_agent::LimitSelectionWithColorInfo{netcdf4_agent::kAutomaticLimit,
                                                                    netcdf4_agent::kAutomaticLimit,
                                                                    limits.zLimits.heatmapColors};
        cBarData_->setZLimits(limits.zLimits);
    }
    buildAxes();
    cBarData_->onlyNaN = holdsOnlyNaN(item_->zValues);
    cBarData_->setData(item_->zInfo, item_->zHistogram, item_->zInfo.scaleMode);
    // setIdentity() above wipes the part of both axes even if only one changed its scale, so both
    // are applied again here.
    bringTransformUpToDate();
    rebuild();
}

// No update request is made: the data stays the same and only the part of it in view changes.
void HeatMapState::resetZoom() {
    xAxisData_->resetZoom();
    yAxisData_->resetZoom();
    bringTransformUpToDate();
    rebuild();
}

void HeatMapState::reset() { rebuild(); }

// The setting is stored before the request goes out, so that whoever handles the request finds the
// new value.
void HeatMapState::_onComplexMappingChanged(const netcdf4_agent::ComplexMapping& mapping) {
    plotState_.plotSettings.complexMapping = mapping;
    requestUpdate();
}

// There is no rebuild here. The axis changes its scale when a result with the new scale mode
// arrives, and takeOverNewItem() then drops the old limits.
void HeatMapState::onXLogToggle(bool on) {
    plotState_.plotSettings.xLog = on;
    requestUpdate();
}

void HeatMapState::onYLogToggle(bool on) {
    plotState_.plotSettings.yLog = on;
    requestUpdate();
}

void HeatMapState::onZLogToggle(bool on) {
    plotState_.plotSettings.zLog = on;
    requestUpdate();
}

void HeatMapState::rebuild() {
    if (rebuild_) rebuild_();
}

void HeatMapState::requestUpdate() {
    if (updateRequest_) updateRequest_();
}

HeatMap::HeatMap(PlotState& plotState, PlotData plotData, std::function<void()> updateRequest, PlotTheme theme,
                 QWidget* parent)
    : HeatMap(plotState, std::make_shared<const PlotData>(std::move(plotData)), std::move(updateRequest),
              std::move(theme), parent) {}

HeatMap::HeatMap(PlotState& plotState, std::shared_ptr<const PlotData> plotData, std::function<void()> updateRequest,
                 PlotTheme theme, QWidget* parent)
    : QWidget(parent), theme_(std::move(theme)) {
    state_ = std::make_unique<HeatMapState>(plotState, std::move(plotData), std::move(updateRequest),
                                            [this] { build(); });
    state_->initState();
    // Qt no longer clears the background for this widget, so paintEvent() has to fill the whole
    // rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

HeatMap::~HeatMap() {
    // The parts refer to the state's axes, cursor and colour bar model: they go first.
    const auto children = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    // Left to the QWidget destructor, the children would be deleted only after state_ is gone.
    // Only direct children are listed, because each of them deletes its own children.
    qDeleteAll(children);
}

void HeatMap::showEvent(QShowEvent*) { ensureBuilt(); }

void HeatMap::ensureBuilt() {
    if (!built_) build();
}

PlotViewParts::Inputs HeatMap::frameInputs() {
    HeatMapState& s = *state_;
    // The values are matched to the fields of Inputs by position, so the order here must follow
    // the struct.
    return {&s.xAxisData(), &s.yAxisData(), &s.viewTransform(), &s.cursorValue(), [this] { state_->reset(); },
            [this](bool on) { state_->onXLogToggle(on); }, [this](bool on) { state_->onYLogToggle(on); }};
}

// The first call makes the widgets, and later calls bring them in line with the present item and
// settings. It can run before the first show, when a result arrives early.
void HeatMap::build() {
    HeatMapState& s = *state_;
    const auto& settings = s.plotState().plotSettings;
    if (!built_) {
        built_ = true;
        image_ = new VertexHeatMapWidget(s.heatMapItem().vertices, s.viewTransform(), &s.heatMapItem().cellRaster);
        image_->setRefiner(&s.refiner());
        // A finer raster only needs the image painted again, without a rebuild of the other parts.
        s.refiner().setArrived([this] {
            if (image_) image_->update();
        });
        parts_.makeFrame(this, frameInputs(), settings, theme_, image_);
        colorBar_ = new ColorBarWidget(s.cBarData(), settings.zLog, [this](bool on) { state_->onZLogToggle(on); },
                                       theme_, this);
        colorBar_->show();
    } else {
        parts_.rebuildAxes(settings);
        colorBar_->rebuild(settings.zLog);
    }
    ++rebuilds_;
    // The item may have been replaced since the last call, so the image gets its meshes and raster
    // anew each time.
    image_->setSource(s.heatMapItem().vertices, &s.heatMapItem().cellRaster);
    image_->update();

    // The read-out holds pointers to the values and edges of one item, so it is made again for the
    // item now shown.
    delete parts_.cursorTracker;
    const HeatMapItem& item = s.heatMapItem();
    parts_.cursorTracker = new CursorTracker(s.cursorValue(), s.xAxisData(), s.yAxisData(), theme_,
                                             ZReadout{&s.zAxisData(), &item.zValues, &item.xEdges, &item.yEdges}, this);
    parts_.cursorTracker->show();

    parts_.followComplexMapping(
        this, s.hasComplexData(), settings,
        [this](netcdf4_agent::ComplexMapping m) { state_->_onComplexMappingChanged(m); }, theme_);
    parts_.replaceWarning(this, settings, s.zAxisData().scaleMode(), theme_);
    // The read-out and the warning were just made and have no place yet, so the layout follows
    // every build.
    layoutParts();
    update();
}

void HeatMap::layoutParts() {
    if (!built_) return;
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    const int W = std::max(0, inner.width()), H = std::max(0, inner.height());
    const int rightPart = kColorBarGap + ColorBarWidget::kWidth;
    // The x axis is as wide as the image, so its ticks line up with the cells.
    // The read-out has a strip of its own below the x axis, clear of its labels.
    const int readOut = parts_.cursorTracker ? parts_.cursorTracker->sizeHint().height() : 0;
    // The height of the x strip depends on the width left by the y strip, and the other way round.
    // The loop starts from a guess of 40 and plans both twice to let them settle. With an inner
    // height of 598 and a read-out of 20, the y strip is first planned for 538.
    double xHeight = 40;
    double yWidth = parts_.yStrip->planFor(std::max(0.0, double(H - readOut) - xHeight));
    for (int pass = 0; pass < 2; ++pass) {
        xHeight = parts_.xStrip->planFor(std::max(0.0, double(W) - yWidth - rightPart));
        yWidth = parts_.yStrip->planFor(std::max(0.0, double(H - readOut) - xHeight));
    }
    // Rounding up gives each strip at least the size it planned. The image takes the rest, down to
    // zero in a very small window.
    const int yw = static_cast<int>(std::ceil(yWidth));
    const int xh = static_cast<int>(std::ceil(xHeight));
    const int upperH = std::max(0, H - xh - readOut);
    const int imageW = std::max(0, W - yw - rightPart);
    const int left = inner.left(), top = inner.top();
    parts_.yStrip->setGeometry(left, top, yw, upperH);
    parts_.zoomArea->setGeometry(left + yw, top, imageW, upperH);
    colorBar_->setGeometry(left + yw + imageW + kColorBarGap, top, ColorBarWidget::kWidth, upperH);
    parts_.corner->setGeometry(left, top + upperH, yw, xh);
    parts_.xStrip->setGeometry(left + yw, top + upperH, imageW, xh);
    if (parts_.cursorTracker) {
        const QSize t = parts_.cursorTracker->sizeHint();
        parts_.cursorTracker->setGeometry(left, top + upperH + xh, std::min(t.width(), W), t.height());
        parts_.cursorTracker->raise();
    }
    if (parts_.toolbar) {
        const QSize t = parts_.toolbar->sizeHint();
        // Above the x axis: the read-out's strip below it moved the axis up.
        parts_.toolbar->setGeometry(inner.right() + 1 - 88 - t.width(), top + upperH - 10 - t.height(), t.width(),
                                    t.height());
        parts_.toolbar->raise();
    }
    if (parts_.warning) {
        const QSize w = parts_.warning->sizeHint();
        parts_.warning->setGeometry(inner.right() + 1 - 88 - w.width(), top + 10, w.width(), w.height());
        parts_.warning->raise();
    }
}

void HeatMap::resizeEvent(QResizeEvent*) { layoutParts(); }

void HeatMap::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), theme_.viewBackground());
}

}  // namespace vardelo::plot
