#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include <QFontMetricsF>

#include <QPainter>

#include "plot_lib/plots/2D/line_painters.h"
#include "plot_lib/plots/axis/axis_data.h"
#include "plot_lib/plots/axis/axis_strips.h"
#include "plot_lib/plots/cbar/cbar_data.h"
#include "plot_lib/plots/cbar/cbar_text.h"
#include "plot_lib/plots/axis/log_toggle_button.h"
#include "plot_lib/utility/latex_text.h"
#include "plot_test_support.h"
#include "ui_common/contrast_probe.h"

using namespace vardelo::plot;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const QRgb kWhite = qRgb(255, 255, 255);

// Axes whose limits map data 0..10 exactly onto a 200 x 200 surface.
struct Axes {
    LimitSelection xLimits{0, 10}, yLimits{0, 10};
    AxisData x{xLimits, AxisInfo(0, 10, 0, "x", ""), true, 0.015};
    AxisData y{yLimits, AxisInfo(0, 10, 0, "y", ""), false, 0.015};
};

QImage paintLinesImage(const std::vector<LinePlotItem>& lines) {
    Axes axes;
    QImage image(200, 200, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    paintLines(painter, image.size(), lines, axes.x, axes.y);
    return image;
}

LinePlotItem line(std::vector<double> x, std::vector<double> y) {
    LinePlotItem item;
    item.label = "u";
    item.x = std::move(x);
    item.y = std::move(y);
    return item;
}

}  // namespace

TEST(Painters, SeriesColoursPastTheSeventh) {
    for (int i = 0; i < 7; ++i) EXPECT_EQ(seriesColor(i, 8).rgba(), lineColors[static_cast<std::size_t>(i)]);
    EXPECT_EQ(seriesColor(7, 8), QColor(223, 0, 32));
    EXPECT_EQ(seriesColor(7, 8).alpha(), 255);
    EXPECT_EQ(seriesColor(9, 10), QColor(229, 0, 26));
}

TEST(Painters, NaNBreaksTheLineButKeepsTheOtherDots) {
    plot_test::app();
    // Points at x = 1, 5, 9 on y = 5; the middle y is NaN.
    const QImage image = paintLinesImage({line({1, 5, 9}, {5, kNaN, 5})});
    const QRgb nothing = kWhite;
    EXPECT_EQ(plot_test::countNot(image, nothing, QRect(30, 95, 20, 10)), 0);    // segment 1-5 gone
    EXPECT_EQ(plot_test::countNot(image, nothing, QRect(110, 95, 50, 10)), 0);   // segment 5-9 gone
    EXPECT_EQ(plot_test::countNot(image, nothing, QRect(95, 95, 10, 10)), 0);    // no middle dot
    EXPECT_GT(plot_test::countNot(image, nothing, QRect(16, 96, 8, 8)), 10);     // first dot
    EXPECT_GT(plot_test::countNot(image, nothing, QRect(176, 96, 8, 8)), 10);    // last dot

    const QImage joined = paintLinesImage({line({1, 5, 9}, {5, 5, 5})});
    EXPECT_GT(plot_test::countNot(joined, nothing, QRect(30, 95, 20, 10)), 10);
}

TEST(Painters, AllNaNDrawsNothingAndSaysSoInTheLegend) {
    plot_test::app();
    const LinePlotItem nans = line({1, 2, 3}, {kNaN, kNaN, kNaN});
    EXPECT_EQ(plot_test::countNot(paintLinesImage({nans}), kWhite), 0);
    EXPECT_EQ(readLabel(nans), " u (only NaN values)");
    EXPECT_EQ(readLabel(line({}, {})), " u (only NaN values)");
    LinePlotItem thinned = line({1}, {1});
    thinned.subSampleStep = 4;
    EXPECT_EQ(readLabel(thinned), " u (subsamples: 4)");
    thinned.subSampleStep = 1;
    EXPECT_EQ(readLabel(thinned), " u");
}

TEST(Painters, ErrorBarsOnlyForFiniteErrors) {
    plot_test::app();
    LinePlotItem item = line({2, 5, 8}, {5, 5, 5});
    item.yErr = std::vector<double>{2, kNaN, kInf};
    const QImage image = paintLinesImage({item});
    // Bar at x = 2 from y = 7 to 3 (pixels 60 to 140): present above the dot.
    EXPECT_GT(plot_test::countNot(image, kWhite, QRect(38, 62, 5, 30)), 5);
    // None at x = 5 and x = 8.
    EXPECT_EQ(plot_test::countNot(image, kWhite, QRect(97, 60, 6, 30)), 0);
    EXPECT_EQ(plot_test::countNot(image, kWhite, QRect(157, 60, 6, 30)), 0);
    // The dots themselves are there.
    EXPECT_GT(plot_test::countNot(image, kWhite, QRect(97, 97, 6, 6)), 5);
}

TEST(Painters, HistogramOutlinesOnlyAboveFivePixels) {
    plot_test::app();
    Axes axes;
    // Bin 0..0.25 is exactly 5 px wide; bin 5..7 is 40 px wide.
    LinePlotItem narrow = line({0, 0.25}, {5, 0});
    LinePlotItem wide = line({5, 7}, {5, 0});
    QImage image(200, 200, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    paintHistogramBars(painter, image.size(), {narrow, wide}, axes.x, axes.y);
    painter.end();
    const QColor c0 = seriesColor(0, 2);
    const QColor c1 = seriesColor(1, 2);
    // Narrow bar: filled, no outline in the full colour.
    EXPECT_GT(plot_test::countNot(image, kWhite, QRect(1, 120, 3, 20)), 30);
    EXPECT_EQ(plot_test::countNear(image, c0, 12, QRect(0, 100, 6, 100)), 0);
    // Wide bar: its outline in the series colour.
    EXPECT_GT(plot_test::countNear(image, c1, 40, QRect(99, 100, 3, 100)), 20);
    // A series with one x value draws nothing.
    QImage empty(200, 200, QImage::Format_ARGB32);
    empty.fill(Qt::white);
    QPainter p2(&empty);
    paintHistogramBars(p2, empty.size(), {line({5}, {3})}, axes.x, axes.y);
    p2.end();
    EXPECT_EQ(plot_test::countNot(empty, kWhite), 0);
}

TEST(Painters, GridFrameAndLegend) {
    const auto theme = plot_test::theme();
    Axes axes;
    QImage image(400, 300, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    LinePlotItem a = line({0, 10}, {0, 10});
    a.label = "first";
    a.yErr = std::vector<double>{1, 1};
    LinePlotItem b = line({0, 10}, {10, 0});
    b.label = "second";
    PlotContentView view(PlotContentView::Kind::lines, {a, b}, axes.x, axes.y, ViewTransform{}, theme);
    view.render(painter, image.size());
    const QRectF box = paintLegend(painter, image.size(), {a, b}, theme);
    painter.end();
    // Frame in the text colour at the edges.
    EXPECT_GT(plot_test::countNear(image, theme.textColor(), 40, QRect(0, 0, 1, 300)), 250);
    // The legend sits 10 px from the top right corner.
    EXPECT_NEAR(box.right(), 390, 1e-9);
    EXPECT_NEAR(box.top(), 10, 1e-9);
    EXPECT_GT(box.height(), 32);
    EXPECT_GT(plot_test::countNot(image, kWhite, box.toRect()), 50);
}

TEST(Painters, TheLegendNotesInfiniteValues) {
    const auto theme = plot_test::theme();
    AxisInfo plain(1, 3, 0, "y", "V");
    AxisInfo withInfinity = plain;
    withInfinity.infiniteValues = true;
    EXPECT_EQ(infiniteValuesNote(plain), QString());
    EXPECT_EQ(infiniteValuesNote(withInfinity), QStringLiteral("Infinite values present, not drawn"));
    LinePlotItem a = line({0, 1, 2, 3}, {1, 2, std::numeric_limits<double>::infinity(), 3});
    a.label = "first";
    QImage image(400, 300, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    const QRectF without = paintLegend(painter, image.size(), {a}, theme);
    const QRectF with = paintLegend(painter, image.size(), {a}, theme, 10, infiniteValuesNote(withInfinity));
    painter.end();
    EXPECT_GT(with.height(), without.height() + 8);
    EXPECT_GE(with.width(), QFontMetricsF(theme.labelSmall.font).horizontalAdvance(infiniteValuesNote(withInfinity)));
    EXPECT_NEAR(with.right(), 390, 1e-9);
}

TEST(Painters, LegendSwatch) {
    plot_test::app();
    QImage plain(32, 16, QImage::Format_ARGB32);
    plain.fill(Qt::white);
    QImage withErrors = plain;
    {
        QPainter p(&plain);
        paintLegendSwatch(p, Qt::blue, false);
    }
    {
        QPainter p(&withErrors);
        paintLegendSwatch(p, Qt::blue, true);
    }
    EXPECT_EQ(plot_test::countNot(plain, kWhite, QRect(0, 0, 32, 6)), 0);
    EXPECT_GT(plot_test::countNot(withErrors, kWhite, QRect(0, 0, 32, 6)), 3);
    EXPECT_GT(plot_test::countNot(plain, kWhite, QRect(8, 7, 20, 3)), 15);
}

TEST(Painters, FormulaInALabel) {
    const auto theme = plot_test::theme();
    const MathText text = return_formatted_text(" $\\alpha_1$ of the run", theme);
    EXPECT_EQ(text.shownText(), QString(" α1 of the run"));
    const auto& runs = text.lines().front().runs;
    ASSERT_GE(runs.size(), 4u);
    EXPECT_FALSE(runs[0].formula);
    EXPECT_TRUE(runs[1].formula);
    EXPECT_EQ(runs[1].text, "α");
    EXPECT_EQ(runs[1].font.pixelSize(), 14);
    EXPECT_TRUE(runs[2].formula);  // the subscript: smaller and lower
    EXPECT_LT(runs[2].font.pixelSize(), 14);
    EXPECT_GT(runs[2].shift, 0);
    EXPECT_FALSE(runs[3].formula);
    EXPECT_EQ(runs[3].text, " of the run");
    EXPECT_EQ(runs[3].font, theme.labelSmall.font);
    EXPECT_GT(runs[3].x, runs[1].x);

    // Line breaks, display formulas, unknown commands and an unclosed sign.
    EXPECT_EQ(MathText("a\\nb", theme.labelSmall.font, Qt::black, 14, Qt::black).lines().size(), 2u);
    const MathText display("x $$E = mc^2$$ y", theme.labelSmall.font, Qt::black, 14, Qt::black);
    EXPECT_EQ(display.lines().size(), 3u);
    EXPECT_TRUE(display.lines()[1].centred);
    EXPECT_EQ(MathText("$\\foo{1}$", theme.labelSmall.font, Qt::black, 14, Qt::black).shownText(), "\\foo1");
    EXPECT_EQ(MathText("cost $5", theme.labelSmall.font, Qt::black, 14, Qt::black).shownText(), "cost $5");
    EXPECT_EQ(MathText("$10^{-3}\\,\\mu$", theme.labelSmall.font, Qt::black, 14, Qt::black).shownText(),
              QString("10-3") + QChar(0x2009) + "μ");

    QImage image(200, 40, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    text.paint(painter);
    painter.end();
    EXPECT_GT(plot_test::countNot(image, kWhite), 50);
}

TEST(Painters, DeeplyNestedFormulasEndAsPlainText) {
    const auto theme = plot_test::theme();
    const QFont font = theme.labelSmall.font;
    const int n = 1000000;
    for (const QChar c : {QChar('{'), QChar('^'), QChar('_')}) {
        const QString source = "$" + QString(n, c) + "$";
        const MathText text(source, font, Qt::black, 14, Qt::black);
        ASSERT_EQ(text.lines().size(), 1u) << c.toLatin1();
        // What lies past the nesting limit is kept as it stands, up to the length limit.
        const QString shown = text.shownText();
        EXPECT_GE(shown.size(), kMaxMathTextChars) << c.toLatin1();
        EXPECT_LE(shown.size(), kMaxMathTextChars + 1) << c.toLatin1();
        EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << c.toLatin1();
        EXPECT_TRUE(shown.startsWith(QString(20, c == '{' ? QChar('{') : c))) << c.toLatin1();
        for (const auto& run : text.lines().front().runs) EXPECT_LE(std::abs(run.shift), 1.5 * 14 + 1e-9);
    }
    // Nesting within the limit still sets scripts; the shift stops growing past the cap.
    const MathText towers("$a^{b^{c^{d^{e^{f^{g^{h}}}}}}}$", font, Qt::black, 14, Qt::black);
    EXPECT_EQ(towers.shownText(), "abcdefgh");
    const auto& runs = towers.lines().front().runs;
    ASSERT_EQ(runs.size(), 8u);
    EXPECT_LT(runs[1].shift, 0);
    EXPECT_LT(runs[2].shift, runs[1].shift);
    EXPECT_GE(runs.back().shift, -1.5 * 14);
    // A \frac chain of the same depth does not overflow the stack either.
    QString fractions;
    for (int i = 0; i < 200000; ++i) fractions += "\\frac";
    EXPECT_FALSE(MathText("$" + fractions + "$", font, Qt::black, 14, Qt::black).shownText().isEmpty());
}

TEST(Painters, ALineOfManyMorePointsThanPixelsKeepsItsExtentInEveryColumn) {
    plot_test::app();
    // 20,000 points on 200 px: a zig-zag between y = 2 and y = 8, and on a flat line at y = 1
    // one point at y = 9. Dots sit only at the ends of each stroke; between them only the
    // line's segments can cover the pixels.
    std::vector<double> x, zig, flat;
    for (int k = 0; k < 20000; ++k) {
        x.push_back(k * 10.0 / 20000);
        zig.push_back(k % 2 == 0 ? 2 : 8);
        flat.push_back(k == 12345 ? 9 : 1);
    }
    const QImage zigzag = paintLinesImage({line(x, zig)});
    for (int col = 5; col < 195; ++col)
        EXPECT_EQ(plot_test::countNot(zigzag, kWhite, QRect(col, 45, 1, 110)), 110) << "column " << col;
    const QImage spike = paintLinesImage({line(x, flat)});
    const int spikeX = static_cast<int>(12345 * 200.0 / 20000);
    EXPECT_GT(plot_test::countNot(spike, kWhite, QRect(spikeX - 1, 30, 3, 140)), 130);  // up and down again
    EXPECT_EQ(plot_test::countNot(spike, kWhite, QRect(spikeX + 10, 30, 80, 140)), 0);
}

// The axes' "log" switch, on and off, in both themes and over both backgrounds it is shown on
// (the plot view's, the panel's surface), drawn at device ratio 1 (where the small glyphs'
// strokes never reach their full ink) and 3: its label's glyphs read 4.5 : 1 on its tint.
TEST(Painters, TheLogSwitchReadsInBothThemesOnAndOffAtRatioOneAndThree) {
    using vardelo::plot::LogToggleButton;
    using vardelo::plot::PlotTheme;
    plot_test::app();
    for (const int ratio : {1, 3}) {
        for (const PlotTheme& theme : {PlotTheme::light(), PlotTheme::dark()}) {
            for (bool on : {false, true}) {
                for (const QColor& under : {theme.viewBackground(), theme.surface}) {
                    LogToggleButton button(on, {}, theme);
                    button.resize(button.sizeHint());
                    QImage image(button.size() * ratio, QImage::Format_ARGB32);
                    image.setDevicePixelRatio(ratio);
                    image.fill(under);
                    button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
                    // The tint: a pixel in the middle of the left edge, inside the border.
                    const QColor tint = image.pixelColor(std::max(2, 4 * ratio / 3), image.height() / 2);
                    EXPECT_GE(vardelo::ui::probe::bestContrastIn(image, image.rect(), tint), 4.5)
                        << "ratio " << ratio << (theme.isDark ? " dark" : " light") << (on ? " on" : " off")
                        << " over " << under.name().toStdString();
                }
            }
        }
    }
}

// Names, units and categories come from the file: a right-to-left override or an invisible
// character in one is shown as its code in every label the plot draws, never applied to the
// text around it.
TEST(Painters, LabelsFromAFileShowHiddenCharactersAsCodes) {
    plot_test::app();
    const auto theme = plot_test::theme();
    const std::string rlo = "\u202E", isolate = "\u2066", zeroWidth = "\u200B";
    const QString coded = "<U+202E>";
    const auto noHidden = [](const QString& text) {
        for (const QChar c : text)
            if (c == QChar(0x202E) || c == QChar(0x2066) || c == QChar(0x200B)) return false;
        return true;
    };
    LimitSelection xl{0, 10}, cl{0, 2};
    AxisData x(xl, AxisInfo(0, 10, 0, "temp" + rlo + "fdp.exe", "K" + isolate), true, 0);
    AxisData c(cl, AxisInfo(0, 2, 0, "site", "", std::vector<std::string>{"a" + rlo + "b", "c" + zeroWidth + "d", "e"}),
               true, 0);
    LimitSelectionWithColorInfo limits = LimitSelectionWithColorInfo::withInitialValues();
    CBarData bar(AxisInfo(0, 1, 10, "z" + rlo + "name", "V" + rlo), std::vector<double>(10, 1), limits,
                 AxisScaleMode::linear);
    LinePlotItem legend = line({1}, {1});
    legend.label = "series" + rlo + "1";

    x.generateTicks(400);
    const TickMap categoryTicks = c.generateTicks(400);
    std::vector<QString> categories;
    for (const auto& [pos, label] : categoryTicks) categories.push_back(label);
    const struct {
        const char* what;
        QString shown;
        QString contains;
    } cases[] = {
        {"axis label", x.label(), "temp" + coded + "fdp.exe"},
        {"axis unit", x.shownUnit(), "K<U+2066>"},
        {"axis title as set", axisTitle(x, theme).shownText(), "temp" + coded + "fdp.exe"},
        {"category ticks", categories.empty() ? QString() : categories.front(), "a" + coded + "b"},
        {"category read-out", c.valueToReadout(1), "c<U+200B>d"},
        {"value read-out", x.valueToReadout(5), "K<U+2066>"},
        {"legend", readLabel(legend), "series" + coded + "1"},
        {"colour bar title", colorBarTitle(bar), "z" + coded + "name"},
        {"colour bar unit", colorBarTitleUnit(bar), "V" + coded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.shown.contains(c.contains)) << c.shown.toStdString();
        EXPECT_TRUE(noHidden(c.shown)) << c.shown.toStdString();
    }
}
