// The one place that draws the engine's triangle meshes (float x, y per vertex, one ARGB
// colour per vertex, 16-bit indices): a software rasteriser into a premultiplied ARGB image,
// through an affine transform, aliased, source-over. A pixel is drawn when its centre lies in
// a triangle (top-left fill rule, so cells that share an edge never both take a pixel).
// Meshes made only of axis-aligned single-colour quads, as the engine's cells are, take a fast
// path that fills rectangles; what a mesh is made of is found once and kept while it lives.
#pragma once

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

#include <QImage>
#include <QRectF>
#include <QTransform>

namespace netcdf4_agent {
class TriangleMesh;
struct CellRaster;
}

namespace vardelo::plot {

using MeshList = std::vector<std::shared_ptr<netcdf4_agent::TriangleMesh>>;

class MeshRasterizer {
  public:
    // The rasteriser of the UI thread, whose facts about meshes every view shares.
    static MeshRasterizer& shared();

    // Draws the meshes in list order into target (converted to premultiplied ARGB when it is
    // not), positions mapped through transform into target pixels, only where pixel centres lie
    // inside clip. Released meshes draw nothing. threads: at most that many bands in parallel.
    void draw(QImage& target, const QTransform& transform, const QRectF& clip, const MeshList& meshes,
              int threads = 0);

    // Draws the cells of a rectilinear grid the way draw() draws their meshes, pixel for pixel
    // (a pixel takes the cell its centre lies in), in time bound by the pixels inside clip.
    // replace: the pixels the raster covers take its colours instead of being blended with
    // what is there (a finer raster of a part laid over the whole grid's coarser one).
    static void drawRaster(QImage& target, const QTransform& transform, const QRectF& clip,
                           const netcdf4_agent::CellRaster& raster, bool replace = false);

    std::size_t knownMeshes() const { return facts_.size(); }
    // Whether the mesh was found to be single-colour axis-aligned quads (after a draw).
    bool isQuadMesh(const netcdf4_agent::TriangleMesh* mesh) const;

    struct Facts {
        std::weak_ptr<netcdf4_agent::TriangleMesh> mesh;
        std::size_t vertices = 0;
        bool quads = false;
        float minX = 0, minY = 0, maxX = 0, maxY = 0;
    };

  private:
    const Facts& factsFor(const std::shared_ptr<netcdf4_agent::TriangleMesh>& mesh);

    std::unordered_map<const netcdf4_agent::TriangleMesh*, Facts> facts_;
};

}  // namespace vardelo::plot
