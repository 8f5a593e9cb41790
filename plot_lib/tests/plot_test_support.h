// Shared by the plot widget tests: one application with a fixed font, and QString printing.
#pragma once

#include <ostream>

#include <QApplication>
#include <QImage>
#include <QString>

#include "plot_lib/utility/plot_theme.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace plot_test {

// The application (made on first use) with DejaVu Sans loaded, so sizes do not follow the host.
QApplication& app();
// The light theme in the fixed test font.
vardelo::plot::PlotTheme theme();
// Pixels of an image that differ from the colour.
int countNot(const QImage& image, QRgb background, const QRect& region = {});
// Pixels close to a colour (each channel within tolerance), ignoring alpha.
int countNear(const QImage& image, QColor color, int tolerance, const QRect& region = {});

}  // namespace plot_test
