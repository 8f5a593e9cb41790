// The 4 x 4 transform of one 2-D plot: the zoom areas edit it in place, the axes turn it into
// limits. Entries are column-major, so 12, 13 and 14 are the translation.
#pragma once

#include <array>

namespace vardelo::plot {

struct ViewTransform {
    std::array<double, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    double& operator[](int i) { return m[static_cast<std::size_t>(i)]; }
    double operator[](int i) const { return m[static_cast<std::size_t>(i)]; }
    void setIdentity() { *this = ViewTransform{}; }
    static ViewTransform identity() { return {}; }
    friend bool operator==(const ViewTransform&, const ViewTransform&) = default;
};

}  // namespace vardelo::plot
