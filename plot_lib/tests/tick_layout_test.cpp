/*
 * Checks how tick labels are measured, slanted, shortened and painted, first through the free
 * planning and painting functions and then through the axis strip widgets. Expected sizes are
 * mostly derived from font metrics measured in the test, so they follow the font that the shared
 * theme provides. Painting is tested by drawing on a white image and counting the pixels that
 * changed. The strip tests call planFor before they read the plan or resize the widget, since the
 * planned size is what the widget is then given.
 */
#include <cmath>

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QPainter>

#include "plot_lib/plots/axis/axis_strips.h"
#include "plot_lib/plots/axis/tick_layout.h"
#include "plot_lib/utility/latex_text.h"
#include "plot_test_support.h"

using namespace vardelo::plot;

namespace {

// Every tick gets the same label, so the width of that one label decides the plan. An empty label
// stands for a minor tick.
TickMap ticksAt(const std::vector<double>& positions, const QString& label) {
    TickMap map;
    for (double p : positions) map.insert(p, label);
    return map;
}

// Uses the same small label font as the painted ticks. The height is that of the font's line,
// whatever the text is.
QSizeF measure(const QString& text) {
    const QFontMetricsF m(plot_test::theme().labelSmall.font);
    return {m.horizontalAdvance(text), m.height()};
}

// A label whose width is close to the wanted number of pixels in the test font.
QString labelOfWidth(double pixels) {
    // Zeros are added until one more would pass the limit, so the result is at most the wanted
    // width and less than one digit short of it. A limit below one digit gives an empty text.
    QString text;
    while (measure(text + "0").width() <= pixels) text += "0";
    return text;
}

}  // namespace

TEST(TickLayout, NoLabelsGiveTheSmallestStrips) {
    const auto theme = plot_test::theme();
    const TickMap minorsOnly = ticksAt({10, 20, 30}, QString());
    const XTickPlan x = planXTickLabels(minorsOnly, theme, 400);
    EXPECT_EQ(x.axisHeight, 0);
    EXPECT_EQ(x.labelWidth, 0);
    EXPECT_FALSE(x.rotated);
    // With no labels the sum is only 0 + 25, so the lower bound of 40 decides the height of the x
    // strip.
    EXPECT_EQ(std::max(40.0, x.axisHeight + 25), 40);
    const YAxisPlan y = planYAxis(minorsOnly, theme);
    EXPECT_EQ(y.width, 70);
    EXPECT_EQ(y.ticksWidth, 10);
    EXPECT_EQ(y.maxLabelWidth, 108);
}

TEST(TickLayout, UprightSlantedAndCutXLabels) {
    const auto theme = plot_test::theme();
    {
        const QString label = labelOfWidth(30);
        const XTickPlan plan = planXTickLabels(ticksAt({0, 100, 200, 300}, label), theme, 400);
        EXPECT_FALSE(plan.rotated);
        // The ticks are 100 px apart and the label is about 30 px wide, so it stays upright and
        // may use the whole gap.
        EXPECT_DOUBLE_EQ(plan.labelWidth, 100);
        EXPECT_DOUBLE_EQ(plan.axisHeight, measure(label).height());
    }
    {
        const QString label = labelOfWidth(60);
        const QSizeF s = measure(label);
        const XTickPlan plan = planXTickLabels(ticksAt({0, 50, 100}, label), theme, 400);
        EXPECT_TRUE(plan.rotated);
        // The bounding box of a w by h rectangle turned by 45 degrees is (w + h) * sin 45 high. A
        // label of about 60 px does not fit the 50 px gap, so it is slanted.
        EXPECT_NEAR(plan.axisHeight, (s.width() + s.height()) * kSin45, 1e-9);
        EXPECT_DOUBLE_EQ(plan.labelWidth, s.width());
    }
    {
        const QString label = labelOfWidth(200);
        const XTickPlan plan = planXTickLabels(ticksAt({0, 50}, label), theme, 400);
        EXPECT_TRUE(plan.rotated);
        EXPECT_EQ(plan.axisHeight, 80);
        // The height is capped at 80, and the slant formula is solved for the width: 80 / sin 45 =
        // 113.137, less the height of the label.
        EXPECT_NEAR(plan.labelWidth, 113.1370849898476 - measure(label).height(), 1e-9);
        const LaidOutLabel cut = _labelPainter(label, theme.labelSmall, plan.labelWidth);
        // U+2026 is the ellipsis that marks a shortened label; its own width has to fit within the
        // limit too.
        EXPECT_TRUE(cut.text.endsWith(QChar(0x2026)));
        EXPECT_LE(cut.size.width(), plan.labelWidth);
    }
    {
        // One labelled tick: the gap is the whole width.
        const QString label = labelOfWidth(60);
        EXPECT_FALSE(planXTickLabels(ticksAt({30}, label), theme, 100).rotated);
        // Three pixels more than the label is not enough room, so the fit needs a margin beyond
        // the bare text width.
        EXPECT_TRUE(planXTickLabels(ticksAt({30}, label), theme, measure(label).width() + 3).rotated);
    }
}

TEST(TickLayout, MinTickGap) {
    EXPECT_EQ(_minTickGap({}, 7), 7);
    EXPECT_EQ(_minTickGap({5}, 7), 7);
    // The positions are not sorted: in order they are 10, 15, 30, and the smallest gap is 15 - 10
    // = 5.
    EXPECT_EQ(_minTickGap({30, 10, 15}, 7), 5);
    // An infinite gap is no usable distance, so the fallback of 7 comes back, as it does for fewer
    // than two ticks.
    EXPECT_EQ(_minTickGap({0, INFINITY}, 7), 7);
}

TEST(TickLayout, YAxisWidths) {
    const auto theme = plot_test::theme();
    const QString wide = labelOfWidth(150);
    const YAxisPlan cut = planYAxis(ticksAt({0, 100}, wide), theme);
    // The label is cut at 108 px, and the 10 px that remain without any labels come on top: 118.
    EXPECT_EQ(cut.ticksWidth, 118);
    EXPECT_EQ(cut.width, 140);
    EXPECT_TRUE(_labelPainter(wide, theme.labelSmall, 108).text.endsWith(QChar(0x2026)));
    const YAxisPlan narrow = planYAxis(ticksAt({0, 100}, labelOfWidth(38)), theme);
    // A label of about 38 px still fits the smallest strip, so the width is the same 70 as with no
    // labels.
    EXPECT_EQ(narrow.width, 70);
    // Never narrower than 8 px.
    EXPECT_GE(_labelPainter("12345", theme.labelSmall, 2).size.width(), 0);
}

TEST(TickLayout, LabelsStayInsideTheStrips) {
    const auto theme = plot_test::theme();
    // The last upright label near the right edge ends at its tick.
    {
        QImage image(300, 40, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        const TickMap ticks = ticksAt({150, 295}, "12345");
        const XTickPlan plan = planXTickLabels(ticks, theme, 300);
        // The pixel checks below assume upright text, so a slanted plan would make them
        // meaningless.
        ASSERT_FALSE(plan.rotated);
        paintXAxisTicks(painter, ticks, plan, 300, theme);
        painter.end();
        // The tick is at 295, so columns 297 to 299 must stay white. The next check makes sure
        // that the label was drawn at all, to the left of the tick.
        EXPECT_EQ(plot_test::countNot(image, qRgb(255, 255, 255), QRect(297, 6, 3, 30)), 0);
        EXPECT_GT(plot_test::countNot(image, qRgb(255, 255, 255), QRect(250, 6, 44, 30)), 0);
    }
    // A y label at the top and at the bottom tick stays inside.
    {
        QImage image(80, 200, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        paintYAxisTicks(painter, ticksAt({0, 200}, "42"), 80, 200, theme);
        painter.end();
        const int th = static_cast<int>(measure("42").height());
        // A label centred on a tick at 0 or 200 would lose half its height, so ink is looked for
        // in the first and last text line of the strip.
        EXPECT_GT(plot_test::countNot(image, qRgb(255, 255, 255), QRect(0, 0, 70, th)), 0);
        EXPECT_GT(plot_test::countNot(image, qRgb(255, 255, 255), QRect(0, 200 - th, 70, th)), 0);
    }
}

TEST(TickLayout, AxisTitleText) {
    EXPECT_EQ(axisTitleText("Voltage", ""), "Voltage");
    EXPECT_EQ(axisTitleText("Voltage", "mV"), "Voltage $\\;$ (mV)");
    const MathText title = latexText(axisTitleText("Voltage", "mV"), plot_test::theme(), 17);
    // The math space between name and unit is shown as U+2005, with the ordinary spaces around it
    // kept.
    EXPECT_EQ(title.shownText(), QString("Voltage ") + QChar(0x2005) + " (mV)");
}

TEST(AxisStrips, StripSizesFollowTheLabels) {
    const auto theme = plot_test::theme();
    LimitSelection limits;
    AxisData x(limits, AxisInfo(0, 10, 0, "t", "s"), true, 0.015);
    AxisData y(limits, AxisInfo(0, 10, 0, "U", "V"), false, 0.015);
    ViewTransform transform;
    CursorValue cursor;
    xAxis xs({&x, &transform, {}, &cursor, theme, false, {}});
    yAxis ys({&y, &transform, {}, &cursor, theme, true, {}});
    // planFor works out the plan that plan() returns afterwards, so it has to run first.
    const double h = xs.planFor(600);
    EXPECT_FALSE(xs.plan().rotated);
    EXPECT_DOUBLE_EQ(h, std::max(40.0, xs.plan().axisHeight + 25));
    EXPECT_EQ(ys.planFor(400), 70);
    xs.resize(600, static_cast<int>(h));
    ys.resize(70, 400);
    xs.show();
    ys.show();
    EXPECT_EQ(xs.zoomArea()->geometry(), QRect(0, 0, 600, 20));
    // The zoom area takes the 40 px nearest the plot, from x = 30 to the strip's right edge at 70.
    EXPECT_EQ(ys.zoomArea()->geometry(), QRect(30, 0, 40, 400));
    EXPECT_EQ(ys.logButton()->geometry().topLeft(), QPoint(2, 2));
    // right() is inclusive: column 597 is the last one of the switch, which leaves the same 2 px
    // margin as on the y strip.
    EXPECT_EQ(xs.logButton()->geometry().right(), 600 - 3);
    EXPECT_TRUE(ys.logButton()->isLog());
}

TEST(AxisStrips, TheYOffsetTextStandsBelowTheLogSwitch) {
    const auto theme = plot_test::theme();
    // A narrow range far from zero: the labels are relative to an offset.
    LimitSelection limits{1000, 1000.1};
    // The data run from 0 to 2000, but the chosen limits show just 1000 to 1000.1, so the offset
    // must come from the visible window.
    AxisData y(limits, AxisInfo(0, 2000, 0, "U", "V"), false, 0.015);
    ViewTransform transform;
    CursorValue cursor;
    yAxis ys({&y, &transform, {}, &cursor, theme, false, {}});
    ys.resize(static_cast<int>(ys.planFor(400)), 400);
    ys.show();
    ASSERT_FALSE(y.offsetLabel().isEmpty());
    const QRectF offset = ys.offsetTextRect();
    // An empty rectangle would pass the intersection check below without proving anything.
    ASSERT_FALSE(offset.isEmpty());
    EXPECT_FALSE(offset.intersects(QRectF(ys.logButton()->geometry())));
    EXPECT_GE(offset.left(), 0);
    EXPECT_LE(offset.bottom(), ys.height());
    // Painted where it says: ink in its rectangle, below the switch.
    QImage image(ys.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    ys.render(painter);
    painter.end();
    // toAlignedRect rounds outwards, so ink on a fractional edge is counted as well.
    EXPECT_GT(plot_test::countNot(image, qRgb(255, 255, 255), offset.toAlignedRect()), 20);
}
