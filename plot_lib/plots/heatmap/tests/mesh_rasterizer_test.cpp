// The triangle-mesh rasteriser and the heatmap image painter: golden images of the identity
// transform's corners, a scaled and shifted transform showing the middle of the grid and the
// 0.75 px clip, plus the fill rule, the fast path against the general one, bands in parallel,
// and that painting leaves the meshes alone.
#include <cstdlib>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>

#include "netcdf4_agent/streams/triangle_mesh.h"
#include "plot_lib/plots/heatmap/mesh_rasterizer.h"
#include "plot_lib/plots/heatmap/vertex_heatmap.h"
#include "plot_test_support.h"

using namespace vardelo::plot;
using netcdf4_agent::TriangleMesh;

namespace {

// A distinct opaque colour per cell.
std::uint32_t cellColor(int row, int col) {
    return 0xFF000000u | (static_cast<std::uint32_t>(40 + 60 * col) << 16) |
           (static_cast<std::uint32_t>(40 + 70 * row) << 8) | 0x80u;
}

// Cells laid out as the engine lays them: row-major, u from the left, v from the top, four
// vertices and two triangles per cell.
std::shared_ptr<TriangleMesh> gridMesh(int nx, int ny, bool engineOrder = true) {
    std::vector<float> pos;
    std::vector<std::uint32_t> col;
    std::vector<std::uint16_t> idx;
    for (int i = 0; i < ny; ++i) {
        for (int j = 0; j < nx; ++j) {
            const float u0 = float(j) / nx, u1 = float(j + 1) / nx, v0 = float(i) / ny, v1 = float(i + 1) / ny;
            const auto b = static_cast<std::uint16_t>(col.size());
            pos.insert(pos.end(), {u0, v0, u1, v0, u0, v1, u1, v1});
            col.insert(col.end(), 4, cellColor(i, j));
            if (engineOrder) {
                idx.insert(idx.end(), {b, std::uint16_t(b + 1), std::uint16_t(b + 2), std::uint16_t(b + 1),
                                       std::uint16_t(b + 2), std::uint16_t(b + 3)});
            } else {  // the same triangles, wound the other way: no longer the quad layout
                idx.insert(idx.end(), {std::uint16_t(b + 2), std::uint16_t(b + 1), b, std::uint16_t(b + 3),
                                       std::uint16_t(b + 2), std::uint16_t(b + 1)});
            }
        }
    }
    return std::make_shared<TriangleMesh>(pos, col, idx);
}

QImage paintHeatmap(const MeshList& meshes, const ViewTransform& transform, QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    VertexHeatMapPainter(meshes, transform).paint(painter, QSizeF(size));
    painter.end();
    return image;
}

// Compares with the stored golden image; VARDELO_UPDATE_GOLDEN=1 writes it instead.
void expectGolden(const QImage& image, const QString& name) {
    const QString path = QStringLiteral(VARDELO_GOLDEN_DIR) + "/" + name;
    if (qEnvironmentVariableIntValue("VARDELO_UPDATE_GOLDEN") == 1) {
        QDir().mkpath(QStringLiteral(VARDELO_GOLDEN_DIR));
        ASSERT_TRUE(image.save(path));
        return;
    }
    QImage golden(path);
    ASSERT_FALSE(golden.isNull()) << path.toStdString();
    golden = golden.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(golden.size(), image.size());
    int differing = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) differing += golden.pixel(x, y) != image.pixel(x, y);
    EXPECT_EQ(differing, 0) << name.toStdString();
}

QRgb rgbOf(std::uint32_t argb) { return static_cast<QRgb>(argb); }

}  // namespace

TEST(MeshRasterizer, IdentityTransformPutsTheUnitSquareCornersAtTheAreaCorners) {
    plot_test::app();
    const MeshList meshes{gridMesh(4, 3)};
    const QImage image = paintHeatmap(meshes, ViewTransform::identity(), {40, 30});
    // The frame takes the outermost pixels; the first cells start right inside it.
    EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(39, 29), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(1, 1), rgbOf(cellColor(0, 0)));    // vertex (0, 0): top left
    EXPECT_EQ(image.pixel(38, 28), rgbOf(cellColor(2, 3)));  // vertex (1, 1): bottom right
    EXPECT_EQ(image.pixel(9, 9), rgbOf(cellColor(0, 0)));
    EXPECT_EQ(image.pixel(10, 10), rgbOf(cellColor(1, 1)));  // cells are 10 x 10 pixels
    expectGolden(image, "heatmap_identity.png");
}

TEST(MeshRasterizer, ScaledAndShiftedTransformShowsTheMiddleOfTheGrid) {
    plot_test::app();
    const MeshList meshes{gridMesh(4, 3)};
    ViewTransform t;
    t[0] = 0.5;
    t[12] = 0.25;  // x from a quarter to three quarters: columns 1 and 2 fill the width
    const QImage image = paintHeatmap(meshes, t, {40, 30});
    EXPECT_EQ(image.pixel(1, 15), rgbOf(cellColor(1, 1)));
    EXPECT_EQ(image.pixel(19, 15), rgbOf(cellColor(1, 1)));
    EXPECT_EQ(image.pixel(20, 15), rgbOf(cellColor(1, 2)));
    EXPECT_EQ(image.pixel(38, 15), rgbOf(cellColor(1, 2)));
    // y zoomed too: scale 0.5, shift 0.5 shows the upper half of the grid (y counts upwards).
    t[5] = 0.5;
    t[13] = 0.5;
    const QImage both = paintHeatmap(meshes, t, {40, 30});
    EXPECT_EQ(both.pixel(1, 1), rgbOf(cellColor(0, 1)));
    EXPECT_EQ(both.pixel(38, 28), rgbOf(cellColor(1, 2)));
    expectGolden(both, "heatmap_zoomed_middle.png");
}

TEST(MeshRasterizer, CellsAreClippedThreeQuartersOfAPixelInsideTheFrame) {
    plot_test::app();
    // One cell covering far more than the area.
    const MeshList meshes{gridMesh(1, 1)};
    ViewTransform t;
    t[0] = 0.25;
    t[5] = 0.25;
    t[12] = 0.375;
    t[13] = 0.375;
    QImage image(20, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    MeshRasterizer::shared().draw(image, unitSquareTransform(t, QSizeF(20, 16)), QRectF(0.75, 0.75, 18.5, 14.5),
                                  meshes);
    const QRgb cell = rgbOf(cellColor(0, 0));
    for (int x = 0; x < 20; ++x) {
        EXPECT_EQ(image.pixel(x, 0), qRgb(255, 255, 255)) << x;
        EXPECT_EQ(image.pixel(x, 15), qRgb(255, 255, 255)) << x;
    }
    for (int y = 1; y < 15; ++y) {
        EXPECT_EQ(image.pixel(0, y), qRgb(255, 255, 255));
        EXPECT_EQ(image.pixel(1, y), cell);
        EXPECT_EQ(image.pixel(18, y), cell);
        EXPECT_EQ(image.pixel(19, y), qRgb(255, 255, 255));
    }
    expectGolden(paintHeatmap(meshes, t, {20, 16}), "heatmap_clip.png");
}

TEST(MeshRasterizer, SharedEdgesAreFilledOnceAndBothPathsAgree) {
    plot_test::app();
    auto& rasterizer = MeshRasterizer::shared();
    const auto fast = gridMesh(7, 5);
    const auto general = gridMesh(7, 5, false);
    // Odd sizes put cell edges between pixel centres and on them.
    for (QSize size : {QSize(70, 50), QSize(33, 21), QSize(50, 50)}) {
        QImage a(size, QImage::Format_ARGB32_Premultiplied), b(size, QImage::Format_ARGB32_Premultiplied);
        a.fill(Qt::white);
        b.fill(Qt::white);
        const QTransform t = QTransform::fromScale(size.width(), size.height());
        rasterizer.draw(a, t, QRectF(0, 0, size.width(), size.height()), {fast});
        rasterizer.draw(b, t, QRectF(0, 0, size.width(), size.height()), {general});
        EXPECT_TRUE(rasterizer.isQuadMesh(fast.get()));
        EXPECT_FALSE(rasterizer.isQuadMesh(general.get()));
        EXPECT_EQ(a, b) << size.width() << " x " << size.height();
        EXPECT_EQ(plot_test::countNear(a, Qt::white, 0), 0);  // every pixel covered
    }
    // Half-transparent cells: a pixel covered twice would come out darker than its neighbours.
    std::vector<float> pos{0, 0, 1, 0, 0, 1, 1, 1};
    std::vector<std::uint32_t> col(4, 0x80000000u);
    std::vector<std::uint16_t> idx{0, 1, 2, 1, 2, 3};
    col[3] = 0x80000001u;  // not one colour: the general path
    const MeshList half{std::make_shared<TriangleMesh>(pos, col, idx)};
    QImage image(17, 13, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    rasterizer.draw(image, QTransform::fromScale(17, 13), QRectF(0, 0, 17, 13), half);
    const QRgb first = image.pixel(0, 0);
    EXPECT_NE(first, qRgb(255, 255, 255));
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 17; ++x) ASSERT_EQ(qRed(image.pixel(x, y)), qRed(first)) << x << "," << y;
}

TEST(MeshRasterizer, VertexColoursAreInterpolated) {
    plot_test::app();
    std::vector<float> pos{0, 0, 1, 0, 0, 1};
    std::vector<std::uint32_t> col{0xFFFF0000u, 0xFF0000FFu, 0xFFFF0000u};
    std::vector<std::uint16_t> idx{0, 1, 2};
    const MeshList mesh{std::make_shared<TriangleMesh>(pos, col, idx)};
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    MeshRasterizer::shared().draw(image, QTransform::fromScale(100, 100), QRectF(0, 0, 100, 100), mesh);
    EXPECT_GT(qRed(image.pixel(1, 50)), 240);   // near the red side
    EXPECT_GT(qBlue(image.pixel(90, 2)), 220);  // near the blue corner
    EXPECT_EQ(image.pixel(90, 90), qRgb(255, 255, 255));  // outside the triangle
}

TEST(MeshRasterizer, BandsInParallelGiveTheSameImage) {
    plot_test::app();
    MeshList meshes;
    for (int k = 0; k < 6; ++k) meshes.push_back(gridMesh(20, 10));
    const QTransform t = QTransform::fromScale(300, 200);
    QImage one(300, 200, QImage::Format_ARGB32_Premultiplied), four(300, 200, QImage::Format_ARGB32_Premultiplied);
    one.fill(Qt::white);
    four.fill(Qt::white);
    MeshRasterizer::shared().draw(one, t, QRectF(0, 0, 300, 200), meshes, 1);
    MeshRasterizer::shared().draw(four, t, QRectF(0, 0, 300, 200), meshes, 4);
    EXPECT_EQ(one, four);
}

TEST(MeshRasterizer, PaintingNeitherMakesNorReleasesMeshesAndReleasedOnesDrawNothing) {
    plot_test::app();
    const auto start = TriangleMesh::liveCount();
    MeshList meshes{gridMesh(4, 3), gridMesh(2, 2)};
    EXPECT_EQ(TriangleMesh::liveCount(), start + 2);
    paintHeatmap(meshes, ViewTransform::identity(), {40, 30});
    paintHeatmap(meshes, ViewTransform::identity(), {80, 60});
    EXPECT_EQ(TriangleMesh::liveCount(), start + 2);
    for (auto& m : meshes) m->release();
    EXPECT_EQ(TriangleMesh::liveCount(), start);
    const QImage image = paintHeatmap(meshes, ViewTransform::identity(), {40, 30});
    EXPECT_EQ(image.pixel(20, 15), qRgb(255, 255, 255));  // only the frame
    EXPECT_EQ(image.pixel(0, 15), qRgb(0, 0, 0));
}
