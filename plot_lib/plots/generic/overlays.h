// Small views shown over a plot or in its place: the complex-mapping toolbar, the cursor
// read-out, the refused-log warning, the placeholder and the error view.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "netcdf4_agent/data_structures/plot_state.h"
#include "netcdf4_agent/engine/plot_data.h"
#include "plot_lib/plots/axis/axis_data.h"
#include "plot_lib/utility/observable.h"
#include "plot_lib/utility/plot_theme.h"

class QLabel;
class QSlider;
class QTimer;

namespace vardelo::plot {

using netcdf4_agent::ComplexMapping;
using netcdf4_agent::ComplexMappingMode;

// The toolbar's rules without widgets: the custom angle it holds and what a choice sends.
class ComplexMappingToolbarState {
  public:
    ComplexMappingToolbarState(const ComplexMapping& mapping, std::function<void(ComplexMapping)> onChanged);
    double customAngle() const { return customAngle_; }
    void _selectMode(ComplexMappingMode mode);
    void _updateCustomAngle(double angle);
    // A mapping given from outside: the custom angle follows a differing rotation angle.
    void follow(const ComplexMapping& mapping);
    // The custom angle in degrees, rounded, with "°".
    QString angleLabel() const;

  private:
    double customAngle_ = 0;
    std::function<void(ComplexMapping)> onChanged_;
};

// Chip texts in order: Re, Im, |z|, dB, φ, ∠.
const std::vector<std::pair<ComplexMappingMode, QString>>& complexMappingChips();

class ComplexMappingToolbar : public QWidget {
  public:
    ComplexMappingToolbar(const ComplexMapping& mapping, bool visible, std::function<void(ComplexMapping)> onChanged,
                          const PlotTheme& theme, QWidget* parent = nullptr);
    ComplexMappingToolbarState& state() { return state_; }
    // Clicks the chip with that text, as a tap would; false when there is none.
    bool tapChip(const QString& text);
    void setSliderValue(double angle);  // as a drag of the slider to angle
    QString angleText() const;
    bool angleRowShown() const;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    void rebuild();

    ComplexMapping mapping_;
    bool visible_;
    PlotTheme theme_;
    ComplexMappingToolbarState state_;
    QWidget* chipRow_ = nullptr;
    QWidget* angleRow_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* angleLabel_ = nullptr;
};

// The cell of v among rising or falling edges; none outside them or for NaN.
std::optional<std::size_t> findBin(const std::vector<double>& edges, double v);

// What a heatmap's read-out needs beyond the x and y axes.
struct ZReadout {
    const AxisData* zAxis = nullptr;
    const netcdf4_agent::SharedValues* zValues = nullptr;
    const std::vector<double>* xEdges = nullptr;
    const std::vector<double>* yEdges = nullptr;
};

// The heatmap value under the cursor, or none.
std::optional<double> _getZValueAtCursor(double x, double y, const AxisData& xAxis, const AxisData& yAxis,
                                         const ZReadout& z);
// The read-out lines " x : …", " y : …" and, with a z axis, " z : …".
QStringList cursorTrackerLines(const CursorPosition& cursor, const AxisData& xAxis, const AxisData& yAxis,
                               const std::optional<ZReadout>& z = std::nullopt);

class CursorTracker : public QWidget {
  public:
    CursorTracker(CursorValue& cursor, AxisData xAxis, AxisData yAxis, const PlotTheme& theme,
                  std::optional<ZReadout> z = std::nullopt, QWidget* parent = nullptr);
    ~CursorTracker() override;
    QStringList lines() const;
    // As high as its lines (x and y, and z for a heatmap): the views give it a strip of its
    // own below the x axis, clear of the tick labels and the axis title.
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    CursorValue& cursor_;
    int listenId_;
    AxisData xAxis_;
    AxisData yAxis_;
    PlotTheme theme_;
    std::optional<ZReadout> z_;
};

// The empty corner left of the x axis, below the y axis.
class EmptyCursorTracker : public QWidget {
  public:
    explicit EmptyCursorTracker(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {70, 40}; }
};

// "log(x, y): error (non-positive data)" for asked-for but refused log axes; none: empty.
QString logScaleWarningText(const netcdf4_agent::PlotSettings& settings, AxisScaleMode x, AxisScaleMode y,
                            AxisScaleMode z);

class LogScaleWarning : public QWidget {
  public:
    LogScaleWarning(const netcdf4_agent::PlotSettings& settings, AxisScaleMode x, AxisScaleMode y, AxisScaleMode z,
                    const PlotTheme& theme, QWidget* parent = nullptr);
    const QString& text() const { return text_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QString text_;
    PlotTheme theme_;
};

// Nothing for the first 200 ms after it is made, then its text centred.
class EmptyPlot : public QWidget {
  public:
    static constexpr int kTextDelayMs = 200;
    EmptyPlot(const netcdf4_agent::PlotData& data, const QString& text, const PlotTheme& theme,
              QWidget* parent = nullptr);
    bool textShown() const { return shown_; }
    const QString& text() const { return text_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QString text_;
    PlotTheme theme_;
    bool shown_ = false;
};

// "An error occurred while processing the plot :: " and, on a new line, the message.
QString errorPlotText(const netcdf4_agent::PlotData& data);

class ErrorPlot : public QWidget {
  public:
    ErrorPlot(const netcdf4_agent::PlotData& data, const PlotTheme& theme, QWidget* parent = nullptr);
    const QString& text() const { return text_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QString text_;
    PlotTheme theme_;
};

}  // namespace vardelo::plot
