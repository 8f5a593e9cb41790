/*
 * Sets up the one QApplication and the fixed font that the plot tests draw with, and counts pixels
 * in the images they paint. The theme asks for the application first, so its font is registered
 * before use.
 */
#include "plot_test_support.h"

#include <cstdlib>

#include <QFontDatabase>

namespace plot_test {

QApplication& app() {
    // QApplication keeps a reference to argc and uses argv for its whole life, so these must be
    // static.
    static int argc = 1;
    static char name[] = "plot_lib_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* application = [] {
        auto* a = new QApplication(argc, argv);
        QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
        QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"));
        return a;
    }();
    return *application;
}

vardelo::plot::PlotTheme theme() {
    app();
    return vardelo::plot::PlotTheme::light(QStringLiteral("DejaVu Sans"));
}

int countNot(const QImage& image, QRgb background, const QRect& region) {
    // A null region means the whole image. Any other is clipped to the image, so pixel() stays in
    // bounds; a region entirely outside gives an empty loop and a count of 0.
    const QRect r = region.isNull() ? image.rect() : region.intersected(image.rect());
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) n += image.pixel(x, y) != background;
    return n;
}

int countNear(const QImage& image, QColor color, int tolerance, const QRect& region) {
    const QRect r = region.isNull() ? image.rect() : region.intersected(image.rect());
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = QColor::fromRgb(image.pixel(x, y));
            n += std::abs(c.red() - color.red()) <= tolerance && std::abs(c.green() - color.green()) <= tolerance &&
                 std::abs(c.blue() - color.blue()) <= tolerance;
        }
    }
    return n;
}

}  // namespace plot_test
