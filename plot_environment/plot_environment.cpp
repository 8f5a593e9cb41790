/*
 * Turns the results of a plot stream into widgets: a view, an optional axis menu and a toolbar,
 * with a widget-free state object deciding whether the view can stay. A result arrives through the
 * listener, which either leaves the shown plot under a note or stores the result and calls
 * build(). build() asks chooseView(), updates or replaces the view, and reports through
 * setShownView() what is shown, which the next choice compares against. User actions go the other
 * way: a switch changes the stream's PlotState, asks for a new result and rebuilds at once, so the
 * controls follow without waiting for data.
 */
#include "plot_environment/plot_environment.h"

#include <QApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QToolButton>
#include <exception>
#include <utility>

#include "axis_widget/axis_menu.h"
#include "axis_widget/elements/mdi_glyphs.h"
#include "plot_lib/plots/2D/plot_2d.h"
#include "plot_lib/plots/generic/overlays.h"
#include "plot_lib/plots/heatmap/heatmap.h"
#include "ui_common/icons.h"
#include "ui_common/snack_bar.h"
#include "vardelo_logger/logger.h"

namespace vardelo::plotenv {

namespace {

vardelo::log::Logger& logger() { return vardelo::log::Logger::get("data_explorer"); }

// The faint tint behind the open axis menu.
class MenuBox : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Alpha 14 of 255 is a tint of about 5 percent, so what lies beneath stays visible.
        p.fillRect(rect(), QColor(0x67, 0x50, 0xA4, 14));
    }
};

// Each button is a fixed 40 by 40 square; with no spacing in the row, six of them take 240 px.
QToolButton* toolButton(const QString& tooltip, const QIcon& icon, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setToolTip(tooltip);
    button->setIcon(icon);
    button->setIconSize({kToolbarIconSize, kToolbarIconSize});
    button->setAutoRaise(true);
    button->setFixedSize(kToolbarHeight, kToolbarHeight);
    return button;
}

}  // namespace

// Only these kinds take part in keeping a view, and saveImage() exports nothing else. Error and
// placeholder views are made anew on each build.
bool isPlotViewKind(PlotType kind) {
    return kind == PlotType::linePlot || kind == PlotType::histogram || kind == PlotType::heatMap;
}

// makeView() comes here only from its default branch, so line plots, histograms, heat maps and
// errors do not ask for a text.
QString emptyPlotText(PlotType kind) {
    if (kind == PlotType::scatterPlot || kind == PlotType::scatter3D) return "no data to display";
    return "Loading data ...";
}

PlotEnvironmentState::PlotEnvironmentState(PanelStream& stream, std::function<void()> rebuild)
    : stream_(stream), rebuild_(std::move(rebuild)) {}

// Shifts the code history first, so that the comparison is between this result and the one of the
// build before. Codes 7 and 7 with the same kind keep the view; 7 and then 8 raise the view key
// and ask for a new one.
ViewChoice PlotEnvironmentState::chooseView(const PlotData& data) {
    previousCode_ = lastCode_;
    lastCode_ = data.stateCode;
    plotKind_ = data.plotType;
    ViewChoice choice{data.plotType, false};
    if (isPlotViewKind(data.plotType)) {
        // The code alone is not enough. lastCode_ starts at 0, so a first plot with code 0 would
        // match it, but the empty shownKind_ still forces a new view.
        choice.keep = lastCode_ == previousCode_ && shownKind_ == data.plotType;
        if (!choice.keep) ++viewKey_;
    }
    return choice;
}

// The pointer is tested before it is dereferenced. The answer is also stored for
// fileBeingWritten(), so a later ordinary result clears the flag by passing through here. build()
// does not call this, so a rebuild for a theme or a menu leaves the flag as it is.
bool PlotEnvironmentState::keepsShownPlot(const PlotData* shown, const PlotData& data) {
    beingWritten_ = shown != nullptr && shownKind_.has_value() && netcdf4_agent::keepsLastCompleteRead(*shown, data);
    return beingWritten_;
}

// No request goes out, because opening the menu changes the layout and not the data.
void PlotEnvironmentState::toggleMenu() {
    menuOpen_ = !menuOpen_;
    if (rebuild_) rebuild_();
}

// The build that follows still draws the result already held; new data come in through the
// listener. A refused request does not turn the switch back.
void PlotEnvironmentState::toggleFFT() {
    auto& state = stream_.plotState();
    state.setReturnFFT(!state.plotSettings.returnFFT);
    requestUpdate();
    if (rebuild_) rebuild_();
}

void PlotEnvironmentState::toggleHistogram() {
    auto& state = stream_.plotState();
    state.setReturnHistogram(!state.plotSettings.returnHistogram);
    requestUpdate();
    if (rebuild_) rebuild_();
}

// The rebuild may replace the very menu that made this call. build() uses deleteLater() for it, so
// the menu's handler can still finish.
void PlotEnvironmentState::axisUpdate() {
    if (rebuild_) rebuild_();
    requestUpdate();
}

// Slots and menu callbacks end up here, and an exception must not travel through Qt's event
// handling, so it stops at this point.
void PlotEnvironmentState::requestUpdate() {
    try {
        stream_.plotUpdateRequest();
    } catch (const std::exception& e) {
        logger().warning(std::string("plot update refused: ") + e.what());
    }
}

PlotEnvironment::PlotEnvironment(std::shared_ptr<PanelStream> stream, ImageExportSettings exportSettings,
                               plot::PlotTheme theme, QWidget* parent)
    : QWidget(parent), stream_(std::move(stream)), exportSettings_(std::move(exportSettings)), theme_(std::move(theme)) {
    setObjectName("PlotEnvironment");
    // The state holds the stream by reference. stream_ is declared before state_, so it is set
    // first and destroyed after it.
    state_ = std::make_unique<PlotEnvironmentState>(*stream_, [this] { build(); });
    plotArea_ = new QWidget(this);
    menuBox_ = new MenuBox(plotArea_);
    toolbar_ = new QWidget(this);
    auto* row = new QHBoxLayout(toolbar_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* settings = settingsButton_ = toolButton("Plot settings", QIcon(), toolbar_);
    connect(settings, &QToolButton::clicked, this, [this] { state_->toggleMenu(); });
    auto* reset = resetButton_ = toolButton("Reset Plot", QIcon(), toolbar_);
    connect(reset, &QToolButton::clicked, this, [this] { resetZoom(); });
    fftButton_ = toolButton("Perform FFT", QIcon(), toolbar_);
    fftButton_->setCheckable(true);
    connect(fftButton_, &QToolButton::clicked, this, [this] { state_->toggleFFT(); });
    histogramButton_ =
        toolButton("Show histogram\nLong click to set the number of bins.", QIcon(), toolbar_);
    histogramButton_->setStyleSheet("QToolButton { border-radius: 20px; }");
    // Shared by the two lambdas below, which outlive this constructor. Each press restarts it, so
    // elapsed() at the click is the length of that press.
    auto pressedAt = std::make_shared<QElapsedTimer>();
    connect(histogramButton_, &QToolButton::pressed, this, [pressedAt] { pressedAt->start(); });
    connect(histogramButton_, &QToolButton::clicked, this, [this, pressedAt] {
        if (pressedAt->isValid() && pressedAt->elapsed() >= 500) {
            qDebug() << "long press on the histogram button";
            return;
        }
        state_->toggleHistogram();
    });
    correlationButton_ = toolButton("Show correlations\n(only possible when mulitple datasets are selected)",
                                    QIcon(), toolbar_);
    correlationButton_->setCheckable(true);
    correlationButton_->setEnabled(false);
    auto* save = saveButton_ = toolButton("Save image to clipboard", QIcon(), toolbar_);
    connect(save, &QToolButton::clicked, this, [this] { saveImage(); });
    applyToolbarIcons();
    for (QToolButton* b : {settings, reset, fftButton_, histogramButton_, correlationButton_, save}) row->addWidget(b);
    row->addStretch(1);

    writingNote_ = new QLabel(QString::fromUtf8(netcdf4_agent::kFileBeingWritten), plotArea_);
    writingNote_->setObjectName("FileBeingWrittenNote");
    writingNote_->setTextFormat(Qt::PlainText);
    writingNote_->setAlignment(Qt::AlignCenter);
    writingNote_->setWordWrap(true);
    writingNote_->hide();

    // Before the first delivery data_ is empty and the stream's own last result counts as the
    // shown one. The early return leaves data_ alone, so a later rebuild draws the last complete
    // read and not the failed one.
    subscription_ = stream_->listen([this](const netcdf4_agent::SharedPlotData& data) {
        // The last complete read stays; the note says why it does not move.
        const netcdf4_agent::SharedPlotData shown = data_ ? data_ : stream_->lastPlotData();
        if (state_->keepsShownPlot(shown.get(), *data)) {
            updateWritingNote();
            return;
        }
        data_ = data;
        build();
    });
    build();
}

// The listener captures this, so it is cancelled before anything else is taken down.
PlotEnvironment::~PlotEnvironment() {
    subscription_.cancel();
    stream_->dispose();
}

// The histogram button is left out because its colour depends on its switch; updateToolbar() sets
// that icon on each build.
void PlotEnvironment::applyToolbarIcons() {
    const QColor iconColor = theme_.onSurface;
    settingsButton_->setIcon(ui::materialIcon("settings", iconColor, kToolbarIconSize));
    resetButton_->setIcon(ui::materialIcon("settings_overscan", iconColor, kToolbarIconSize));
    fftButton_->setIcon(axis::mdiIconOr(0xF147D, "waves", iconColor, kToolbarIconSize));
    correlationButton_->setIcon(axis::mdiIconOr(0xF0E92, "scatter_plot", iconColor, kToolbarIconSize));
    saveButton_->setIcon(ui::materialIcon("image", iconColor, kToolbarIconSize));
}

// Without the flag, build() would see an unchanged state code and keep the view in its old
// colours.
void PlotEnvironment::setTheme(plot::PlotTheme theme) {
    theme_ = std::move(theme);
    applyToolbarIcons();
    // The views and the menu take their colours and fonts when they are made.
    themeChanged_ = true;
    build();
}

// Matches the whole tooltip, line breaks included, and answers null when no button has it.
QToolButton* PlotEnvironment::toolbarButton(const QString& tooltip) const {
    for (auto* b : toolbar_->findChildren<QToolButton*>())
        if (b->toolTip() == tooltip) return b;
    return nullptr;
}

QRect PlotEnvironment::viewGeometry() const { return view_ ? view_->geometry() : QRect(); }

// The new view belongs to plotArea_ and is still hidden; build() shows it.
QWidget* PlotEnvironment::makeView(const netcdf4_agent::SharedPlotData& shared, PlotType kind) {
    const PlotData& data = *shared;
    auto& plotState = stream_->plotState();
    auto request = [this] { state_->requestUpdate(); };
    switch (kind) {
        case PlotType::linePlot: {
            auto* v = new plot::LinePlot(plotState, data, request, theme_, plotArea_);
            v->ensureBuilt();
            return v;
        }
        case PlotType::histogram: {
            auto* v = new plot::Histogram(plotState, data, request, theme_, plotArea_);
            v->ensureBuilt();
            return v;
        }
        case PlotType::heatMap: {
            // The view shares the stream's result: a large grid is not copied.
            auto* v = new plot::HeatMap(plotState, std::shared_ptr<const PlotData>(shared), request, theme_, plotArea_);
            v->ensureBuilt();
            return v;
        }
        case PlotType::error:
            return new plot::ErrorPlot(data, theme_, plotArea_);
        default:
            return new plot::EmptyPlot(data, emptyPlotText(kind), theme_, plotArea_);
    }
}

// Runs for new results, toggles, menu changes, theme changes and after a copied image. The order
// matters: chooseView() needs the kind recorded by the previous build, and the layout needs the
// final view and menu.
void PlotEnvironment::build() {
    ++builds_;
    // A rebuilt view or menu takes the focused widget with it, and Qt would hand the focus to
    // the next widget of the window (a search field, its text selected): it stays here. A
    // widget that is kept (a slider of a menu updated in place) keeps it, so that its next
    // arrow key moves it rather than reaching the file list around the panel.
    QWidget* focused = QApplication::focusWidget();
    // Acts only if the leaving widget or one of its descendants has the focus. Setting focused to
    // the panel turns the second call, for the menu, into a no-op once the view has given the
    // focus up.
    auto keepFocusFrom = [&](QWidget* leaving) {
        if (!focused || !leaving || (focused != leaving && !leaving->isAncestorOf(focused))) return;
        setFocus(Qt::OtherFocusReason);
        focused = this;
    };
    // The result is dereferenced without a check, so the stream must hold one, at least a
    // placeholder, before the panel is made.
    const netcdf4_agent::SharedPlotData data = data_ ? data_ : stream_->lastPlotData();
    const ViewChoice choice = state_->chooseView(*data);
    // Read and cleared in one step, so one theme change forces one remake and the next build can
    // keep the view again.
    const bool themeChanged = std::exchange(themeChanged_, false);
    if (choice.keep && view_ && !themeChanged) {
        // The variant is checked as well as the view's class: a result whose data do not fit its
        // kind leaves the kept view's contents as they were.
        if (auto* v = dynamic_cast<plot::Plot2DAbstract*>(view_.data())) {
            if (const auto* lines = std::get_if<netcdf4_agent::LinePlotData>(&data->plotData))
                v->updatePlotData(*lines);
        } else if (auto* h = dynamic_cast<plot::HeatMap*>(view_.data())) {
            if (std::holds_alternative<netcdf4_agent::HeatMapData>(data->plotData)) h->updateImageData(data);
        }
    } else {
        if (view_) {
            keepFocusFrom(view_);
            // Hidden right away, since deletion waits for the event loop and the old view would
            // otherwise show beside the new one until then.
            view_->hide();
            view_->deleteLater();
        }
        view_ = makeView(data, choice.kind);
        viewKind_ = choice.kind;
        view_->show();
    }
    // For the results 7, error, 7 the error clears the kind here, so the last 7 gets a fresh view
    // although a plot with that code was shown before.
    state_->setShownView(isPlotViewKind(choice.kind) ? std::optional(choice.kind) : std::nullopt);

    // The menu follows the state on every build (it may be the one that called). While its rows
    // keep their roles it is updated in place: a new menu would take a slider from under the
    // mouse in the middle of a drag.
    const bool updated = menu_ && state_->menuOpen() && !themeChanged &&
                         menu_->updateInPlace(stream_->plotState(), data->axisValues);
    // Covers a closed menu, a changed theme and a refused in-place update. In the last two cases
    // the menu is still open and the next block makes a new one.
    if (menu_ && !updated) {
        keepFocusFrom(menu_);
        menu_->hide();
        menu_->deleteLater();
        menu_ = nullptr;
    }
    if (state_->menuOpen() && !updated) {
        menu_ = new axis::AxisMenu(stream_->plotState(), data->axisValues, [this] { state_->axisUpdate(); }, theme_,
                                   menuBox_);
        menu_->show();
    }
    // The note comes last because a new view and the raised menu box could lie over it.
    updateToolbar();
    layoutParts();
    updateWritingNote();
}

// The colours are set each time, so a note that stays through a theme change takes the new ones.
// The layout follows the style, because the padding counts towards the label's height.
void PlotEnvironment::updateWritingNote() {
    if (!state_->fileBeingWritten()) {
        writingNote_->hide();
        return;
    }
    writingNote_->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; padding: 2px 8px; }")
                                    .arg(theme_.onSurface.name(), theme_.surface.name()));
    layoutParts();
    writingNote_->show();
    writingNote_->raise();
}

// The looks are read back from the PlotState instead of being tracked here. setChecked() does not
// emit clicked, so this cannot start another toggle.
void PlotEnvironment::updateToolbar() {
    const auto& settings = stream_->plotState().plotSettings;
    fftButton_->setChecked(settings.returnFFT);
    histogramButton_->setIcon(axis::mdiIconOr(0xF0129, "bar_chart",
                                              settings.returnHistogram ? theme_.primary : theme_.outline,
                                              kToolbarIconSize));
    correlationButton_->setChecked(settings.returnHistogram);
}

// A panel of 600 by 440 gives the plot area 600 by 400 and the toolbar the 40 px below. With the
// menu open the view starts at x 160 and is 440 wide; closed, the menu box is parked at x -160,
// outside the area. Sizes are clamped at 0 for a very small panel.
void PlotEnvironment::layoutParts() {
    const int W = width();
    const int H = std::max(0, height() - kToolbarHeight);
    plotArea_->setGeometry(0, 0, W, H);
    toolbar_->setGeometry(0, H, W, kToolbarHeight);
    if (state_->menuOpen()) {
        if (view_) view_->setGeometry(kAxisMenuWidth, 0, std::max(0, W - kAxisMenuWidth), H);
        menuBox_->setGeometry(0, 0, std::min(W, kAxisMenuWidth), H);
    } else {
        if (view_) view_->setGeometry(0, 0, W, H);
        menuBox_->setGeometry(-kAxisMenuWidth, 0, kAxisMenuWidth, H);
    }
    if (menu_) menu_->setGeometry(0, 0, menuBox_->width(), H);
    menuBox_->raise();
    if (writingNote_) {
        const QRect area = view_ ? view_->geometry() : QRect(0, 0, W, H);
        // The text wraps, so its height depends on the view's width; the size hint is the lower
        // bound.
        const int h = writingNote_->heightForWidth(area.width());
        writingNote_->setGeometry(area.x(), area.y(), area.width(), std::max(h, writingNote_->sizeHint().height()));
    }
}

void PlotEnvironment::resizeEvent(QResizeEvent*) { layoutParts(); }

// Works on the view alone and sends no request. Error and placeholder views match neither cast, so
// nothing happens for them.
void PlotEnvironment::resetZoom() {
    if (auto* v = dynamic_cast<plot::Plot2DAbstract*>(view_.data()))
        v->resetZoom();
    else if (auto* h = dynamic_cast<plot::HeatMap*>(view_.data()))
        h->resetZoom();
}

// A false answer and an exception give the user the same message; only the exception has a reason
// to log.
void PlotEnvironment::saveImage() {
    if (!view_ || !isPlotViewKind(viewKind_)) return;
    try {
        if (!saveImageToClipboard(view_, QString::fromStdString(stream_->htmlCaption()),
                                  QString::fromStdString(stream_->datasetUuid()), exportSettings_)) {
            ui::showSnackBar(this, QStringLiteral("Could not copy the plot"), ui::SnackTone::failure);
            return;
        }
    } catch (const std::exception& e) {
        logger().warning(std::string("saving the plot image failed: ") + e.what());
        ui::showSnackBar(this, QStringLiteral("Could not copy the plot"), ui::SnackTone::failure);
        return;
    }
    // As the tiles say it: the copy went through.
    ui::showSnackBar(this, QStringLiteral("Copied to Clipboard"));
    build();
}

}  // namespace vardelo::plotenv
