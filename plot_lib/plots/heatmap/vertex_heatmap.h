// The heatmap image: the worker's cells as triangle meshes, drawn through the view transform
// inside a black frame. The meshes belong to the plot stream's result; this only draws them.
#pragma once

#include <QSizeF>
#include <QTransform>
#include <QWidget>

#include "plot_lib/plots/axis/view_transform.h"
#include "plot_lib/plots/heatmap/mesh_rasterizer.h"

class QPainter;

namespace vardelo::plot {

// The map from the unit square of the meshes (u from the left, v from the top) to an area of
// w x h for the transform's x and y scale and shift.
QTransform unitSquareTransform(const ViewTransform& view, QSizeF size);

class VertexHeatMapPainter {
  public:
    VertexHeatMapPainter(const MeshList& meshes, const ViewTransform& transform)
        : meshes_(meshes), transform_(transform) {}
    // Frame, 0.75 px clip, the meshes; into any painter.
    void paint(QPainter& painter, QSizeF size) const;
    // A repaint is asked for only when the list of meshes is another one.
    bool shouldRepaint(const VertexHeatMapPainter& old) const { return &old.meshes_ != &meshes_; }

  private:
    const MeshList& meshes_;
    const ViewTransform& transform_;
};

class VertexHeatMapWidget : public QWidget {
  public:
    VertexHeatMapWidget(const MeshList& meshes, const ViewTransform& transform, QWidget* parent = nullptr);
    const MeshList& meshes() const { return meshes_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    const MeshList& meshes_;
    const ViewTransform& transform_;
};

}  // namespace vardelo::plot
