// The plot panel with a fake stream and the recording clipboard: views by kind, kept and
// fresh views, the toolbar, the menu's width and the image export.
#include "plot_environment/plot_environment.h"

#include <gtest/gtest.h>

#include "ui_common/snack_bar.h"
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStyleOptionSlider>

#include "axis_widget/elements/range_slider.h"

#include "plot_lib/plots/2D/plot_2d.h"
#include "plot_lib/plots/generic/overlays.h"
#include "plot_lib/plots/cbar/color_bar_widget.h"
#include "plot_lib/plots/heatmap/heatmap.h"
#include "netcdf4_agent/utility/errors.h"
#include "plot_lib/tests/plot_test_support.h"
#include "ui_common/clipboard.h"

using namespace vardelo::plotenv;
using netcdf4_agent::AxisInfo;
using netcdf4_agent::AxisSelection;
using netcdf4_agent::DimInfo;
using netcdf4_agent::LinePlotData;
using netcdf4_agent::PlotItem;
using T = netcdf4_agent::AxisSelectionType;

namespace {

// The tests index these two dimensions by position: 0 is t on the x axis, 1 is f, which is sliced.
PlotState lineState() {
    std::vector<DimInfo> dims{DimInfo("/t", "t", "s", AxisSelection(T::xAxis)),
                              DimInfo("/f", "f", "Hz", AxisSelection(T::slice))};
    PlotItem item("/f.nc", "/v", DimInfo("v", "v", "V", AxisSelection(T::notApplicable)), dims);
    return PlotState({item}, {});
}

// Eleven points with y at half of x, so the data end at 10 and 5, the same as the limits given in
// the axis infos.
LinePlotData lines() {
    LinePlotData data;
    data.xInfo = AxisInfo(0, 10, 0, "t", "s");
    data.yInfo = AxisInfo(0, 5, 0, "v", "V");
    netcdf4_agent::LinePlotItem item;
    item.label = "v";
    for (int i = 0; i <= 10; ++i) {
        item.x.push_back(i);
        item.y.push_back(i / 2.0);
    }
    data.items.push_back(item);
    return data;
}

// The code decides whether the panel keeps its view, so tests repeat or change it on purpose.
// Another kind can be passed with the same line data, which is how the histogram and scatter cases
// stay small.
PlotData lineResult(std::int64_t code, PlotType kind = PlotType::linePlot) {
    return PlotData(kind, lines(), {{{0, 1, 2}, {}}, {{0, 1, 2, 3, 4}, {}}}, code, false);
}

// A grid of two by two cells: four z values, and three edges along each axis.
PlotData heatResult(std::int64_t code) {
    netcdf4_agent::HeatMapItem item;
    item.xInfo = AxisInfo(0, 2, 2, "x", "m");
    item.yInfo = AxisInfo(0, 2, 2, "y", "m");
    item.zInfo = AxisInfo(0, 3, 1000, "z", "V");
    item.zValues = {0, 1, 2, 3};
    item.xEdges = {0, 1, 2};
    item.yEdges = {0, 1, 2};
    netcdf4_agent::HeatMapData data;
    data.items.push_back(item);
    return PlotData(PlotType::heatMap, data, {}, code, false);
}

// A line result whose sliced or averaged dimension has n values.
PlotData lineResultOver(std::int64_t code, int n) {
    // Steps of 0.5 make index 59 of 60 values equal to 29.5, the number the slider labels show at
    // the end of the drags.
    std::vector<double> f;
    for (int i = 0; i < n; ++i) f.push_back(0.5 * i);
    return PlotData(PlotType::linePlot, lines(), {{{0, 1, 2}, {}}, {f, {}}}, code, false);
}

// The centre of a slider's handle.
QPoint handleCentre(QSlider* slider) {
    // Fills in by hand what the style needs to place the handle, because QSlider's own
    // initStyleOption() is protected. The horizontal state flag has to be added separately from
    // the orientation.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.singleStep = slider->singleStep();
    option.pageStep = slider->pageStep();
    if (slider->orientation() == Qt::Horizontal) option.state |= QStyle::State_Horizontal;
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center();
}

// Presses at from, moves the mouse one pixel at a time to to and releases; halfway, halfway()
// runs (a result coming in during the drag).
void drag(QWidget* widget, QPoint from, QPoint to, const std::function<void()>& halfway) {
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, from);
    // Only the horizontal distance counts, and y stays at its starting value. With 40 steps
    // halfway() runs after the 20th move; with a single step it does not run at all, since 1 / 2
    // is 0 and i starts at 1.
    const int steps = std::abs(to.x() - from.x());
    const int sign = to.x() > from.x() ? 1 : -1;
    for (int i = 1; i <= steps; ++i) {
        QTest::mouseMove(widget, QPoint(from.x() + sign * i, from.y()));
        if (i == steps / 2) halfway();
    }
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, to);
}

// Counts requests instead of answering them, so a result arrives only when a test calls deliver().
// That makes the order of clicks and answers fixed in each test.
class FakeStream : public PanelStream {
  public:
    // The panel builds inside its constructor from this result, so it must not be null. Its kind
    // is empty, so the panel shows its own loading text instead of these words.
    FakeStream() : last(std::make_shared<PlotData>(PlotData::placeholder("Rendering data"))) {}
    PlotState& plotState() override { return state; }
    SharedPlotData lastPlotData() const override { return last; }
    PlotDataBroadcast::Subscription listen(PlotDataBroadcast::Listener listener) override {
        return broadcast.listen(std::move(listener));
    }
    void plotUpdateRequest() override { ++requests; }
    // disposeCalls counts each call and disposes only the first, following the interface's rule
    // that a second call does nothing.
    void dispose() override {
        ++disposeCalls;
        if (!disposed) ++disposes;
        disposed = true;
    }
    std::string datasetUuid() const override { return uuid; }
    std::string htmlCaption() const override { return caption; }
    std::int64_t plotId() const override { return 1; }

    // last is set before the broadcast, so a listener that asks the stream back sees the new
    // result. Replaced widgets wait for a deferred delete, which is flushed here because the tests
    // go on without returning to an event loop.
    void deliver(PlotData data) {
        last = std::make_shared<PlotData>(std::move(data));
        broadcast.offer(last);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    PlotState state = lineState();
    SharedPlotData last;
    PlotDataBroadcast broadcast;
    int requests = 0;
    int disposes = 0;
    int disposeCalls = 0;
    bool disposed = false;
    // Without its dashes this is the 32-digit end of the link that the image export test expects.
    std::string uuid = "0a1b2c3d-0000-4000-8000-00000000abcd";
    // Already HTML, with an escaped ampersand; the export test expects to find it unchanged in the
    // clipboard text.
    std::string caption = "<b>Dataset &amp; run</b>";
};

class PlotEnvironmentTest : public ::testing::Test {
  protected:
    // The application object comes first, because widgets cannot be made without one. The recorder
    // then takes the place of the clipboard, so the tests can read what was copied and leave the
    // system's clipboard alone.
    void SetUp() override {
        plot_test::app();
        vardelo::ui::setClipboard(&clipboard);
        ASSERT_TRUE(folder.isValid());
        stream = std::make_shared<FakeStream>();
    }
    // The recorder is a member of the fixture, so the global pointer to it is dropped before the
    // fixture is destroyed.
    void TearDown() override { vardelo::ui::setClipboard(nullptr); }

    // The default height of 440 leaves 400 for the view once the 40 px toolbar is taken off, which
    // gives the 600 by 400 that several tests expect.
    std::unique_ptr<PlotEnvironment> makePanel(int w = 600, int h = 440) {
        auto panel = std::make_unique<PlotEnvironment>(
            stream, ImageExportSettings{folder.path(), "https://kaplet.example/dataset/"}, plot_test::theme());
        panel->resize(w, h);
        panel->show();
        return panel;
    }
    // Runs the button's handler directly, without mouse events, and then removes the widgets the
    // rebuild replaced. A failed assertion here ends only this helper and not the calling test.
    void click(PlotEnvironment& panel, const QString& tooltip) {
        QToolButton* b = panel.toolbarButton(tooltip);
        ASSERT_NE(b, nullptr) << tooltip.toStdString();
        b->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    vardelo::ui::RecordingClipboard clipboard;
    QTemporaryDir folder;
    std::shared_ptr<FakeStream> stream;
};

}  // namespace

TEST(ConvertToSuitableSizeTest, At650WideAndAtMost360High) {
    struct Case {
        QSizeF in, out;
    };
    // The width goes to 650 first and the height limit may shrink it again. 1800 by 1200 would be
    // 650 by about 433, above 360, so the height becomes 360 and the width 360 * 1.5 = 540. 3000
    // by 900 stays within the limit at 650 by 195. The tall 300 by 600 ends at 180 by 360.
    for (const Case& c : {Case{{1800, 1200}, {540, 360}}, Case{{3000, 900}, {650, 195}},
                          Case{{650, 360}, {650, 360}}, Case{{1300, 100}, {650, 50}}, Case{{300, 600}, {180, 360}}}) {
        const QSizeF s = convertToSuitableSize(QImage(c.in.toSize(), QImage::Format_ARGB32));
        EXPECT_DOUBLE_EQ(s.width(), c.out.width()) << c.in.width() << "x" << c.in.height();
        EXPECT_DOUBLE_EQ(s.height(), c.out.height()) << c.in.width() << "x" << c.in.height();
    }
}

// Dashes go and the case of the letters stays. An id with other characters is dropped whole
// instead of being cut down, so the markup in the second line leaves no trace in the address.
TEST(DatasetLinkTest, DashesRemovedAndOnlyHexadecimalIdsLinked) {
    EXPECT_EQ(datasetLink("https://k.example/dataset/", "0a1b-2C3d"), "https://k.example/dataset/0a1b2C3d");
    EXPECT_EQ(datasetLink("https://k.example/dataset/", "x\"><script>"), "https://k.example/dataset/");
    EXPECT_EQ(datasetLink("https://k.example/dataset/", ""), "https://k.example/dataset/");
    // The href is attribute-escaped.
    const QString html = clipboardHtml("c", "https://k.example/a\"b&c/", QByteArray("x"), {10, 20});
    EXPECT_TRUE(html.contains("<a href=\"https://k.example/a&quot;b&amp;c/\">"));
}

TEST_F(PlotEnvironmentTest, BeforeTheFirstResultItShowsLoadingDataAfter200ms) {
    auto panel = makePanel();
    auto* empty = dynamic_cast<vardelo::plot::EmptyPlot*>(panel->view());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), "Loading data ...");
    // The placeholder widget is there from the start and only its text is held back, so a result
    // that comes quickly replaces it before any words appear.
    EXPECT_FALSE(empty->textShown());
    // Returns as soon as the text is shown. The 30 seconds are only a ceiling, so that a slow
    // machine does not fail the test.
    EXPECT_TRUE(QTest::qWaitFor([&] { return empty->textShown(); }, 30000));
    EXPECT_EQ(panel->state().plotKind(), PlotType::empty);
}

TEST_F(PlotEnvironmentTest, ViewsByKind) {
    auto panel = makePanel();
    struct Case {
        PlotData data;
        const char* expected;
    };
    // The plot results carry different codes, so none of these views can be a kept one. The
    // scatter case still holds line data: the panel goes by the kind, and that kind has no view of
    // its own here, so a placeholder appears.
    const std::vector<Case> cases{
        {lineResult(7), "line"},
        {lineResult(8, PlotType::histogram), "histogram"},
        {heatResult(9), "heatmap"},
        {PlotData(PlotType::scatterPlot, lines(), {}, 10, false), "no data to display"},
        {PlotData::errorResult(std::runtime_error("broken")), "error"},
    };
    for (const Case& c : cases) {
        stream->deliver(c.data);
        QWidget* v = panel->view();
        // The first four words stand for a view class; any other word is the text expected on the
        // placeholder.
        const std::string e = c.expected;
        if (e == "line")
            EXPECT_NE(dynamic_cast<vardelo::plot::LinePlot*>(v), nullptr);
        else if (e == "histogram")
            EXPECT_NE(dynamic_cast<vardelo::plot::Histogram*>(v), nullptr);
        else if (e == "heatmap")
            EXPECT_NE(dynamic_cast<vardelo::plot::HeatMap*>(v), nullptr);
        else if (e == "error")
            EXPECT_NE(dynamic_cast<vardelo::plot::ErrorPlot*>(v), nullptr);
        else {
            auto* empty = dynamic_cast<vardelo::plot::EmptyPlot*>(v);
            ASSERT_NE(empty, nullptr);
            EXPECT_EQ(empty->text(), e.c_str());
        }
    }
}

TEST_F(PlotEnvironmentTest, TheSameStateCodeKeepsTheViewAndANewOneMakesAFreshView) {
    auto panel = makePanel();
    // This first plot gets a fresh view because the placeholder before it left no shown kind. The
    // repeated 7 below then matches on both code and kind, so neither the view nor its key
    // changes.
    stream->deliver(lineResult(7));
    QWidget* first = panel->view();
    const int key = panel->state().viewKey();
    stream->deliver(lineResult(7));
    EXPECT_EQ(panel->view(), first);
    EXPECT_EQ(panel->state().viewKey(), key);
    stream->deliver(lineResult(8));
    // The new view is made while the old one still waits for deletion, so the two cannot share an
    // address and comparing pointers is sound.
    EXPECT_NE(panel->view(), first);
    EXPECT_EQ(panel->state().previousCode(), 7);
    EXPECT_EQ(panel->state().lastCode(), 8);

    // Differs from the shown line plot in both code and kind. The repeat of 20 then goes through
    // the heat map branch of build(), which hands the new result to the kept view.
    stream->deliver(heatResult(20));
    QWidget* heat = panel->view();
    stream->deliver(heatResult(20));
    EXPECT_EQ(panel->view(), heat);
    // Same code, other kind: a fresh view.
    stream->deliver(lineResult(20, PlotType::histogram));
    EXPECT_NE(dynamic_cast<vardelo::plot::Histogram*>(panel->view()), nullptr);
}

TEST_F(PlotEnvironmentTest, AResultAfterAnErrorMakesANewViewEvenWithTheSameCode) {
    auto panel = makePanel();
    stream->deliver(lineResult(7));
    stream->deliver(lineResult(7));
    // Taken before the error. An error result does not raise the key, since only plot kinds do, so
    // the increase checked at the end comes from the plot that follows it.
    const int key = panel->state().viewKey();
    stream->deliver(PlotData::errorResult(std::runtime_error("broken")));
    stream->deliver(lineResult(7));
    EXPECT_NE(dynamic_cast<vardelo::plot::LinePlot*>(panel->view()), nullptr);
    EXPECT_GT(panel->state().viewKey(), key);
}

// A read that met the file being written keeps the shown plot (the same view, its data) with a
// plain note over it; the next result takes the note away. Without a plot shown yet, the text
// is the panel's error view; any other failure replaces the plot.
TEST_F(PlotEnvironmentTest, AFileBeingWrittenKeepsTheLastPlotWithANoteUntilTheNextResult) {
    auto panel = makePanel();
    const auto beingWritten = [] {
        return PlotData::errorResult(netcdf4_agent::EngineError(netcdf4_agent::kFileBeingWritten));
    };
    // No plot is shown yet, so there is nothing to keep and the message is drawn as an ordinary
    // error view, without the note.
    stream->deliver(beingWritten());
    EXPECT_NE(dynamic_cast<vardelo::plot::ErrorPlot*>(panel->view()), nullptr);
    EXPECT_FALSE(panel->writingNote()->isVisible());

    stream->deliver(lineResult(7));
    QWidget* shown = panel->view();
    ASSERT_NE(dynamic_cast<vardelo::plot::LinePlot*>(shown), nullptr);
    const int builds = panel->buildCount();
    // Twice, because the second failure must also be compared with the kept plot and not with the
    // first failure. That holds since the listener returns before it stores the result. The
    // unchanged build count shows that build() was not even entered.
    for (int i = 0; i < 2; ++i) stream->deliver(beingWritten());
    EXPECT_EQ(panel->view(), shown);
    EXPECT_EQ(panel->buildCount(), builds);
    EXPECT_TRUE(panel->state().fileBeingWritten());
    QLabel* note = panel->writingNote();
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->textFormat(), Qt::PlainText);
    EXPECT_EQ(note->text().toStdString(), netcdf4_agent::kFileBeingWritten);
    // The note lies within the view's area, so it does not reach over the toolbar.
    EXPECT_TRUE(panel->viewGeometry().contains(note->geometry()));
    // A switch of theme rebuilds the view; the note stays while nothing new came.
    panel->setTheme(vardelo::plot::PlotTheme::dark());
    EXPECT_TRUE(note->isVisible());

    // The same code as the plot on display: the view may stay, but the flag behind the note must
    // still be cleared.
    stream->deliver(lineResult(7));
    EXPECT_FALSE(note->isVisible());
    EXPECT_FALSE(panel->state().fileBeingWritten());
    stream->deliver(PlotData::errorResult(std::runtime_error("broken")));
    EXPECT_NE(dynamic_cast<vardelo::plot::ErrorPlot*>(panel->view()), nullptr);
    EXPECT_FALSE(note->isVisible());
}

// A heat map of nothing but NaN says so in its colour bar's title, as a line's legend does; a
// later result with numbers takes the words away.
TEST_F(PlotEnvironmentTest, AnAllNaNHeatMapSaysItHoldsOnlyNaNValues) {
    auto panel = makePanel();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    PlotData empty = heatResult(20);
    std::get<netcdf4_agent::HeatMapData>(empty.plotData).items[0].zValues = {nan, nan, nan, nan};
    stream->deliver(empty);
    // Looks the bar up again at each use, so a replaced view cannot leave a stale pointer in the
    // test.
    auto bar = [&] {
        auto* heat = dynamic_cast<vardelo::plot::HeatMap*>(panel->view());
        return heat ? heat->colorBar() : nullptr;
    };
    ASSERT_NE(bar(), nullptr);
    EXPECT_EQ(QString(bar()->title()).toStdString(), "z (only NaN values) (V)");
    // The code is 20 again, so the kept view is updated in place, and the title has to follow the
    // new data without a new heat map being made. One number among three NaN values is enough to
    // remove the words.
    PlotData some = heatResult(20);
    std::get<netcdf4_agent::HeatMapData>(some.plotData).items[0].zValues = {nan, 1, nan, nan};
    stream->deliver(some);
    ASSERT_NE(bar(), nullptr);
    EXPECT_EQ(QString(bar()->title()).toStdString(), "z (V)");
}

TEST_F(PlotEnvironmentTest, ResetPlotMakesTheShownViewsZoomAutomaticAgain) {
    auto panel = makePanel();
    stream->deliver(lineResult(7));
    auto* view = dynamic_cast<vardelo::plot::LinePlot*>(panel->view());
    ASSERT_NE(view, nullptr);
    // A reference into the view's own state, so writing through it has the effect of a zoom to 2
    // to 3 without any mouse events.
    auto& x = view->state().xAxisData().limits();
    x.min = 2;
    x.max = 3;
    click(*panel, "Reset Plot");
    // NaN marks a limit that is chosen automatically.
    EXPECT_TRUE(std::isnan(view->state().xAxisData().limits().min));
    EXPECT_TRUE(std::isnan(view->state().xAxisData().limits().max));
    EXPECT_EQ(stream->requests, 0);  // zoom stays on the UI thread
    // Nothing to reset on a placeholder.
    stream->deliver(PlotData::errorResult(std::runtime_error("broken")));
    click(*panel, "Reset Plot");
    EXPECT_NE(dynamic_cast<vardelo::plot::ErrorPlot*>(panel->view()), nullptr);
}

TEST_F(PlotEnvironmentTest, AStateTheStreamRefusesIsLoggedNotThrown) {
    class RefusingStream : public FakeStream {
      public:
        void plotUpdateRequest() override { throw std::invalid_argument("refused"); }
    };
    auto refusing = std::make_shared<RefusingStream>();
    // Built directly, because makePanel() always uses the fixture's ordinary stream.
    PlotEnvironment panel(refusing, ImageExportSettings{folder.path(), "https://k.example/dataset/"}, plot_test::theme());
    panel.resize(600, 440);
    EXPECT_NO_THROW(panel.toolbarButton("Perform FFT")->click());
    // The switch is set before the request and is not rolled back when the stream refuses it.
    EXPECT_TRUE(refusing->state.plotSettings.returnFFT);
}

// Each click sends its own request. The second one undoes the first in the state, yet it still has
// to ask, because a result for the switched-on state may be on its way.
TEST_F(PlotEnvironmentTest, PerformFftTwiceRestoresTheSwitchAndSendsTwoRequests) {
    auto panel = makePanel();
    const bool before = stream->state.plotSettings.returnFFT;
    click(*panel, "Perform FFT");
    EXPECT_NE(stream->state.plotSettings.returnFFT, before);
    // A checkable button flips itself on a click and updateToolbar() then sets it from the state,
    // so both have to agree here.
    EXPECT_TRUE(panel->toolbarButton("Perform FFT")->isChecked());
    click(*panel, "Perform FFT");
    EXPECT_EQ(stream->state.plotSettings.returnFFT, before);
    EXPECT_EQ(stream->requests, 2);
}

TEST_F(PlotEnvironmentTest, HistogramSwitchChangesTheModeAndAsksForAResult) {
    auto panel = makePanel();
    click(*panel, "Show histogram\nLong click to set the number of bins.");
    EXPECT_TRUE(stream->state.plotSettings.returnHistogram);
    // The panel changes only the histogram switch; the selection mode follows from that inside the
    // state.
    EXPECT_EQ(stream->state.selectionMode(), netcdf4_agent::SelectionMode::isMode);
    EXPECT_EQ(stream->requests, 1);
    EXPECT_TRUE(panel->toolbarButton("Show correlations\n(only possible when mulitple datasets are selected)")
                    ->isChecked());
    EXPECT_FALSE(panel->toolbarButton("Show correlations\n(only possible when mulitple datasets are selected)")
                     ->isEnabled());
}

TEST_F(PlotEnvironmentTest, ToolbarHasItsSixControlsIn40Pixels) {
    auto panel = makePanel();
    // Buttons are found by their whole tooltip, so these strings must match the ones in the panel
    // letter for letter, line breaks included.
    for (const char* tip : {"Plot settings", "Reset Plot", "Perform FFT",
                            "Show histogram\nLong click to set the number of bins.",
                            "Show correlations\n(only possible when mulitple datasets are selected)",
                            "Save image to clipboard"}) {
        QToolButton* b = panel->toolbarButton(tip);
        ASSERT_NE(b, nullptr) << tip;
        EXPECT_EQ(b->height(), kToolbarHeight) << tip;
        EXPECT_EQ(b->iconSize(), QSize(18, 18)) << tip;
    }
    stream->deliver(lineResult(7));
    // The panel is 600 by 440, and the toolbar takes 40 of the height.
    EXPECT_EQ(panel->viewGeometry(), QRect(0, 0, 600, 400));
}

TEST_F(PlotEnvironmentTest, TheOpenMenuMakesThePlot160Narrower) {
    auto panel = makePanel();
    stream->deliver(lineResult(7));
    QWidget* view = panel->view();
    // The rebuild uses the stored result, whose code is still 7, so the view is kept and only laid
    // out again: it moves 160 to the right and shrinks from 600 to 440.
    click(*panel, "Plot settings");
    EXPECT_TRUE(panel->state().menuOpen());
    EXPECT_EQ(panel->viewGeometry(), QRect(160, 0, 440, 400));
    ASSERT_NE(panel->axisMenu(), nullptr);
    EXPECT_EQ(panel->axisMenu()->width(), 160);
    EXPECT_EQ(panel->view(), view);  // the same view, narrower
    click(*panel, "Plot settings");
    EXPECT_EQ(panel->viewGeometry(), QRect(0, 0, 600, 400));
    // A closed menu is deleted and not just hidden, so the pointer is null.
    EXPECT_EQ(panel->axisMenu(), nullptr);
}

TEST_F(PlotEnvironmentTest, AChangeInTheMenuWritesTheStateAsksForAResultAndRebuildsTheMenu) {
    auto panel = makePanel();
    stream->deliver(lineResult(7));
    click(*panel, "Plot settings");
    auto* menu = panel->axisMenu();
    ASSERT_NE(menu, nullptr);
    // The sliced dimension gets x: the former x is averaged.
    menu->items()[1]->dropDown()->buttons()[0]->click();
    // The menu that held the clicked button is only marked for deletion while its handler runs;
    // this removes it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(stream->requests, 1);
    const auto s = stream->state.axisSelection();
    // Giving x to f takes it away from t, which becomes averaged, so one click changes both
    // entries.
    EXPECT_EQ(s[0].type, T::average);
    EXPECT_EQ(s[1].type, T::xAxis);
    ASSERT_NE(panel->axisMenu(), nullptr);
    // The roles of the rows changed, so the menu could not be updated in place and a new one was
    // made.
    EXPECT_NE(panel->axisMenu(), menu);
    EXPECT_TRUE(panel->axisMenu()->items()[1]->dropDown()->buttons()[0]->isCurrentRole());
}

TEST_F(PlotEnvironmentTest, TheSliceSliderFollowsADragEndToEndWithOneRequestPerIndex) {
    auto panel = makePanel(600, 440);
    stream->deliver(lineResultOver(7, 60));
    click(*panel, "Plot settings");
    vardelo::axis::AxisMenu* menu = panel->axisMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(menu->items()[1]->sliceSlider(), nullptr);
    QSlider* slider = menu->items()[1]->sliceSlider()->slider();
    // Sixty values give the indices 0 to 59.
    ASSERT_EQ(slider->maximum(), 59);
    QSignalSpy changes(slider, &QSlider::valueChanged);
    const QPoint from = handleCentre(slider);

    // The drag ends 20 px beyond the slider's right edge, where the value is held at its maximum,
    // so the last index does not depend on the exact width of the handle.
    drag(slider, from, QPoint(slider->width() + 20, from.y()), [&] {
        // The worker's answer to one of the steps arrives while the thumb is held.
        stream->deliver(lineResultOver(7, 60));
    });
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(stream->state.axisSelection()[1].sliceIndex, 59);
    EXPECT_EQ(panel->axisMenu(), menu);  // the same menu and slider throughout
    EXPECT_EQ(slider->value(), 59);
    // A lower bound and not 59, because the slider is narrow and a move of one pixel can pass more
    // than one stop.
    EXPECT_GE(changes.count(), 40);  // most stops were passed one by one
    // Each change of value leads to exactly one request, also across the result that comes in
    // halfway.
    EXPECT_EQ(stream->requests, changes.count());
    // Index 59 times the step of 0.5.
    EXPECT_EQ(menu->items()[1]->sliceSlider()->labelText(), "29.5 Hz");

    // And back to the start.
    const int before = stream->requests;
    changes.clear();
    // The end point lies 20 px to the left of the slider, which holds the value at 0.
    drag(slider, handleCentre(slider), QPoint(-20, from.y()), [] {});
    EXPECT_EQ(stream->state.axisSelection()[1].sliceIndex, 0);
    EXPECT_EQ(stream->requests - before, changes.count());
}

TEST_F(PlotEnvironmentTest, TheRangeSliderFollowsADragEndToEndWithOneRequestPerChange) {
    // The state is changed before the panel exists, so the menu is made with the averaging slider
    // in the second row and no request has been counted yet.
    auto selection = stream->state.axisSelection();
    selection[1].type = T::average;
    stream->state.updateAxisSelection(selection);
    auto panel = makePanel(600, 440);
    stream->deliver(lineResultOver(7, 60));
    click(*panel, "Plot settings");
    vardelo::axis::AxisMenu* menu = panel->axisMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(menu->items()[1]->averageSlider(), nullptr);
    vardelo::axis::RangeSlider* slider = menu->items()[1]->averageSlider()->slider();
    // The thumbs start at both ends, so the whole dimension is averaged.
    ASSERT_EQ(slider->values(), std::make_pair(0, 59));
    int changes = 0;
    auto previous = slider->values();
    const int y = slider->height() / 2;
    // The start thumb (at the left end) goes all the way to the end thumb.
    const int left = 10;
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(left, y));
    // The values are compared after each move instead of listening for a signal. A move that
    // changes the pair counts once, however far the thumb jumped, and the number of requests must
    // match that count.
    for (int x = left + 1; x <= slider->width() + 20; ++x) {
        QTest::mouseMove(slider, QPoint(x, y));
        if (slider->values() != previous) {
            ++changes;
            previous = slider->values();
        }
        // A result arrives while the thumb is held. The menu is updated in place, so the slider
        // under the mouse stays the same object and the drag goes on.
        if (x == slider->width() / 2) stream->deliver(lineResultOver(7, 60));
    }
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider->width() + 20, y));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(panel->axisMenu(), menu);
    const auto range = stream->state.axisSelection()[1].range;
    // The start thumb stops at the end thumb and does not pass it, so the range closes to 59 and
    // 59.
    EXPECT_EQ(range[0], 59);
    EXPECT_EQ(range[1], 59);
    EXPECT_GE(changes, 40);
    EXPECT_EQ(stream->requests, changes);
    EXPECT_EQ(menu->items()[1]->averageSlider()->minText(), "29.5 Hz");
}

TEST_F(PlotEnvironmentTest, SaveImageCopiesOneItemOfHtmlPngAndThePngsPath) {
    auto panel = makePanel();
    stream->deliver(lineResult(7));
    click(*panel, "Save image to clipboard");
    ASSERT_EQ(clipboard.items.size(), 1u);
    const auto& item = clipboard.items.front();
    const QString path = QDir(folder.path()).filePath("image.png");
    // The item's plain text is the path of the file, so pasting into a text field gives the
    // location of the image.
    EXPECT_EQ(item.text, path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file and the clipboard must hold the same bytes, so the image is encoded once and used
    // for both.
    EXPECT_EQ(file.readAll(), item.png);
    const QImage image = QImage::fromData(item.png, "PNG");
    EXPECT_EQ(image.size(), QSize(1800, 1200));  // the 600 x 400 view at ratio 3
    // Compared as a whole, down to the spaces after the closing tag. The 1800 by 1200 capture is
    // shown at 540 by 360, the link ends in the id without its dashes, and the caption stands
    // there unescaped.
    const QString expected =
        "<html>\n"
        "  <head>\n"
        "    <meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n"
        "  </head>\n"
        "\n"
        "  <body style='font-family:Calibri;font-size:14.0pt'>\n"
        "  <p style='margin-top:0in;font-family:Calibri;font-size:11.0pt'><b>Dataset &amp; run</b><br/></p>\n"
        "  <p style='margin-top:2in'>\n"
        "  <a href=\"https://kaplet.example/dataset/0a1b2c3d00004000800000000000abcd\">\n"
        "  <img src=\"data:image/png;base64," +
        QString::fromLatin1(item.png.toBase64()) +
        "\" width=\"540\" height=\"360\" style=\"max-width:100%;height:auto;\"></a></p>\n"
        "\n"
        "  </body>\n"
        "</html>\n"
        "                        ";
    EXPECT_EQ(item.html, expected);
}

TEST_F(PlotEnvironmentTest, SaveImageByMouseSaysCopiedToClipboard) {
    auto panel = makePanel();
    stream->deliver(lineResult(7));
    QToolButton* save = panel->toolbarButton("Save image to clipboard");
    ASSERT_NE(save, nullptr);
    // Goes through real press and release events, unlike click(), so the panel's press timer sees
    // a short press first.
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_EQ(clipboard.items.size(), 1u);
    // The message is shown only after the copy has gone through, so it also tells that no step
    // failed.
    EXPECT_TRUE(vardelo::ui::SnackBarManager::instance().visibleTexts().contains("Copied to Clipboard"));
}

// The panel still shows its placeholder, so saveImage() returns before anything is captured, and
// neither a clipboard item nor a file may appear.
TEST_F(PlotEnvironmentTest, SaveImageWithoutAPlotViewDoesNothing) {
    auto panel = makePanel();
    click(*panel, "Save image to clipboard");
    EXPECT_TRUE(clipboard.items.empty());
    EXPECT_FALSE(QFile::exists(QDir(folder.path()).filePath("image.png")));
}

TEST_F(PlotEnvironmentTest, AnExistingLinkAtImagePngIsLeftUntouched) {
    const QString target = QDir(folder.path()).filePath("precious.txt");
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    const QString link = QDir(folder.path()).filePath("image.png");
    // The link leads to a real file with known contents, so a write that followed it would be seen
    // as a change to that text. Afterwards the folder must hold just these two entries, the target
    // and the link.
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    auto panel = makePanel();
    stream->deliver(lineResult(7));
    click(*panel, "Save image to clipboard");
    // The write comes before the copy, so a refused write leaves the clipboard empty. The panel
    // catches the exception, which is why the click above returns normally.
    EXPECT_TRUE(clipboard.items.empty());
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), target);
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("keep me"));
    // No temporary file is left behind.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
}

TEST_F(PlotEnvironmentTest, AnEarlierImageIsReplaced) {
    const QString path = QDir(folder.path()).filePath("image.png");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // These bytes differ from any PNG, so finding the clipboard's bytes later proves that the
        // file was replaced.
        f.write("old");
    }
    auto panel = makePanel();
    stream->deliver(lineResult(7));
    click(*panel, "Save image to clipboard");
    ASSERT_EQ(clipboard.items.size(), 1u);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), clipboard.items.front().png);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // Only the owner may read and write the file. The bytes arrive in a new file that is renamed
    // into place, so the mode of the old file does not carry over.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(PlotEnvironmentTest, AMissingFolderIsMadePrivate) {
    const QString missing = QDir(folder.path()).filePath("data_temp");
    // The folder does not exist yet; the call makes it and must leave it open to its owner alone,
    // which is the 0700 checked below.
    const QString path = writeImageFile(missing, QByteArray("png bytes"));
    EXPECT_EQ(path, missing + "/image.png");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(missing).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // An empty folder name is refused, so no image can end up relative to some other directory.
    EXPECT_THROW(writeImageFile("", QByteArray("x")), std::runtime_error);
}

TEST_F(PlotEnvironmentTest, DestroyingThePanelDisposesItsStream) {
    {
        auto panel = makePanel();
        stream->deliver(lineResult(7));
    }
    // The fixture holds its own share of the stream, so the stream outlives the panel and can
    // still be asked. The listener count of 0 shows that the subscription was cancelled as well.
    EXPECT_EQ(stream->disposes, 1);
    EXPECT_EQ(stream->broadcast.listenerCount(), 0u);
}

namespace {

// A window with a search field above the panel, shown and active, the panel's menu open over
// the given result.
struct WindowWithSearch {
    WindowWithSearch(const std::shared_ptr<FakeStream>& stream, const QString& folder, PlotData result) {
        auto* layout = new QVBoxLayout(&window);
        // Filled with text, so that focus wrongly arriving here would show itself as a selection
        // or as changed text.
        search = new QLineEdit(QStringLiteral("temperature"), &window);
        layout->addWidget(search);
        panel = new PlotEnvironment(stream, ImageExportSettings{folder, "https://kaplet.example/dataset/"},
                                   plot_test::theme(), &window);
        layout->addWidget(panel);
        window.resize(640, 520);
        window.show();
        window.activateWindow();
        // The result comes before the menu is opened, so the menu is made with the axis values of
        // that result.
        stream->deliver(std::move(result));
        panel->toolbarButton("Plot settings")->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The window is a plain member and the parent of the field and the panel, so it deletes both
    // when the struct goes; the raw pointers below own nothing.
    QWidget window;
    QLineEdit* search = nullptr;
    PlotEnvironment* panel = nullptr;
};

// Choosing a role in the axis menu rebuilds the menu under the pressed button: the keyboard
// focus stays in the panel instead of moving on to another field of the window.
TEST_F(PlotEnvironmentTest, AChoiceInTheAxisMenuKeepsTheFocusInThePanel) {
    WindowWithSearch w(stream, folder.path(), lineResult(7));
    // A widget has the keyboard focus only in the active window, so without this the checks below
    // would tell nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    QLineEdit* search = w.search;
    PlotEnvironment* panel = w.panel;
    auto* menu = panel->axisMenu();
    ASSERT_NE(menu, nullptr);
    auto* choice = menu->items()[1]->dropDown()->buttons()[0];
    // Given explicitly, so the test does not depend on whether the button takes the focus when
    // clicked.
    choice->setFocus(Qt::MouseFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), choice);
    QTest::mouseClick(choice, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(stream->requests, 1);
    ASSERT_NE(panel->axisMenu(), menu);
    QWidget* now = QApplication::focusWidget();
    EXPECT_NE(now, search);
    // build() moves the focus to the panel itself; a widget inside the panel would be just as
    // good.
    EXPECT_TRUE(now == panel || panel->isAncestorOf(now));
    // Qt selects a line edit's text when the focus moves on to it by tabbing, and the next key
    // would then replace all of it.
    EXPECT_FALSE(search->hasSelectedText());
    // The next key does not replace the search text.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : panel, Qt::Key_A);
    EXPECT_EQ(search->text(), "temperature");
}

// A slider moved by the keyboard asks for a result; the result updates the menu in place and
// the slider keeps the keyboard: the next arrow key steps it again, and no key reaches what
// lies around the panel (the file list there takes the arrow keys).
TEST_F(PlotEnvironmentTest, ASliderKeepsTheKeyboardWhenItsResultComesIn) {
    WindowWithSearch w(stream, folder.path(), lineResultOver(7, 60));
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    QLineEdit* search = w.search;
    PlotEnvironment* panel = w.panel;
    vardelo::axis::AxisMenu* menu = panel->axisMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(menu->items()[1]->sliceSlider(), nullptr);
    QSlider* slider = menu->items()[1]->sliceSlider()->slider();
    // Pressing on the middle of the handle leaves the value where it is, while a press beside it
    // could move the slider by a page.
    QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, handleCentre(slider));
    slider->setFocus(Qt::MouseFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), slider);
    const int start = slider->value();
    for (int step = 1; step <= 3; ++step) {
        SCOPED_TRACE(step);
        // The key goes to whichever widget has the focus now. If a result had taken it from the
        // slider, the next step would land elsewhere and the value would fall behind start + step.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        stream->deliver(lineResultOver(7, 60));  // the worker's answer to that index
        // Fatal on purpose: if the menu had been replaced, slider would point to a deleted widget
        // in the lines below.
        ASSERT_EQ(panel->axisMenu(), menu);
        EXPECT_EQ(QApplication::focusWidget(), slider);
        EXPECT_EQ(slider->value(), start + step);
        EXPECT_EQ(stream->state.axisSelection()[1].sliceIndex, start + step);
    }
    EXPECT_EQ(search->text(), "temperature");
}

}  // namespace
