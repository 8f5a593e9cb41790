// Formula-aware text views: axis titles, offset texts, legend labels and the colour bar title.
#pragma once

#include <QWidget>

#include "plot_lib/utility/math_text.h"
#include "plot_lib/utility/plot_theme.h"

namespace vardelo::plot {

// Shows a MathText; sized to it, never wrapping.
class MathTextLabel : public QWidget {
  public:
    MathTextLabel(MathText text, QWidget* parent = nullptr);
    const MathText& mathText() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    MathText text_;
};

// The text in the theme's large label style above size 15 (or for a NaN size), else in the
// medium label style; formulas at the size in the style's colour (black when it has none).
MathText latexText(const QString& text, const PlotTheme& theme, double size);
MathTextLabel* renderLatexText(const QString& text, const PlotTheme& theme, double size, QWidget* parent = nullptr);

// A legend label: plain parts in the small label style, formulas at size 14 in its colour.
MathText return_formatted_text(const QString& text, const PlotTheme& theme);

}  // namespace vardelo::plot
