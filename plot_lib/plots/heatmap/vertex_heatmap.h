// The heatmap image: the worker's cells as triangle meshes, drawn through the view transform
// inside a black frame. The meshes belong to the plot stream's result; this only draws them.
#pragma once

#include <memory>

#include <QImage>
#include <QSizeF>
#include <QTransform>
#include <QWidget>

#include "plot_lib/plots/axis/view_transform.h"
#include "plot_lib/plots/heatmap/mesh_rasterizer.h"
#include "plot_lib/plots/heatmap/raster_refiner.h"

class QPainter;

namespace netcdf4_agent {
struct CellRaster;
}

namespace vardelo::plot {

using CellRasterRef = std::shared_ptr<const netcdf4_agent::CellRaster>;

// The map from the unit square of the meshes (u from the left, v from the top) to an area of
// w x h for the transform's x and y scale and shift.
QTransform unitSquareTransform(const ViewTransform& view, QSizeF size);
// The part of the unit square an area of that size shows through the transform.
netcdf4_agent::UnitRegion visibleUnitRegion(const ViewTransform& view, QSizeF size);

// Draws the meshes, or their cell raster when there is one (the same pixels, in time bound by
// the area instead of the cells). The raster is used only while every mesh is live, so what
// released meshes leave undrawn stays undrawn. A finer raster of a part of the grid, when
// given, is laid over the raster where it reaches.
class VertexHeatMapPainter {
  public:
    VertexHeatMapPainter(const MeshList& meshes, const ViewTransform& transform, const CellRasterRef* raster = nullptr,
                         const netcdf4_agent::CellRaster* finer = nullptr)
        : meshes_(meshes), transform_(transform), raster_(raster), finer_(finer) {}
    // Frame, 0.75 px clip, the cells; into any painter.
    void paint(QPainter& painter, QSizeF size) const;
    // The cells alone in an image of size x dpr device pixels, transparent elsewhere.
    QImage cells(QSizeF size, double dpr) const;
    // The same into image, whose pixels are reused when it has that size and is not shared.
    void cellsInto(QImage& image, QSizeF size, double dpr) const;
    static void paintFrame(QPainter& painter, QSizeF size);
    // A repaint is asked for only when the list of meshes is another one.
    bool shouldRepaint(const VertexHeatMapPainter& old) const { return &old.meshes_ != &meshes_; }
    // The raster that cells() draws from, or null when it draws the meshes.
    const netcdf4_agent::CellRaster* rasterInUse() const;

  private:
    const MeshList& meshes_;
    const ViewTransform& transform_;
    const CellRasterRef* raster_;
    const netcdf4_agent::CellRaster* finer_;
};

class VertexHeatMapWidget : public QWidget {
  public:
    VertexHeatMapWidget(const MeshList& meshes, const ViewTransform& transform, const CellRasterRef* raster = nullptr,
                        QWidget* parent = nullptr);
    const MeshList& meshes() const { return *meshes_; }
    // A new result's meshes and raster (the view's item moved on).
    void setSource(const MeshList& meshes, const CellRasterRef* raster) {
        meshes_ = &meshes;
        raster_ = raster;
    }
    const netcdf4_agent::CellRaster* rasterInUse() const { return cellPainter().rasterInUse(); }
    // What makes a reduced raster finer where the view is zoomed in: told of each new view,
    // drawn from after it answers. Null: the raster alone.
    void setRefiner(RasterRefiner* refiner) { refiner_ = refiner; }
    // The finer raster laid over the raster in the last frame, or null.
    const netcdf4_agent::CellRaster* finerInUse() const;
    // Times the cells were drawn anew rather than taken from the last frame.
    int cellRenders() const { return cellRenders_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    VertexHeatMapPainter cellPainter() const {
        return VertexHeatMapPainter(*meshes_, transform_, raster_, finerInUse());
    }

    // What the cached cells were drawn from; a repaint with the same draws the cached image.
    struct Key {
        std::weak_ptr<const void> raster, firstMesh, finer;  // so an address taken again is no match
        const void* rasterAddress = nullptr;
        const void* finerAddress = nullptr;
        const void* firstMeshAddress = nullptr;
        std::size_t meshCount = 0, liveMeshes = 0;
        double s0 = 0, s5 = 0, t12 = 0, t13 = 0, dpr = 0;
        QSize size;
    };
    Key keyNow() const;
    bool sameKey(const Key& now) const;

    const MeshList* meshes_;
    const ViewTransform& transform_;
    const CellRasterRef* raster_;
    RasterRefiner* refiner_ = nullptr;
    QImage cached_;
    Key cachedKey_;
    int cellRenders_ = 0;
};

}  // namespace vardelo::plot
