// Stand-in for the heatmap view while that view is not part of the plot widgets yet: draws
// the cells of a heatmap result in a plain colour ramp, without axes, zoom or colour bar.
#pragma once

#include <QWidget>

#include "netcdf4_agent/engine/plot_data.h"

namespace vardelo::plotenv {

class HeatmapFallbackView : public QWidget {
  public:
    explicit HeatmapFallbackView(const netcdf4_agent::HeatMapData& data, QWidget* parent = nullptr);
    void updateImageData(const netcdf4_agent::HeatMapData& data);
    void resetZoom() {}
    int updateCount() const { return updates_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    netcdf4_agent::HeatMapData data_;
    int updates_ = 0;
};

}  // namespace vardelo::plotenv
