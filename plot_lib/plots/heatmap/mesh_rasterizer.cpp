/*
 * Paints heatmap cells into a premultiplied ARGB image on the CPU, from coloured triangle meshes
 * or from a raster of cells with a list of edges per axis. draw() looks up cached facts about each
 * mesh, leaves out those beyond the clip and splits the rows into bands for threads. Meshes of
 * plain rectangles go through fillRect() while the transform is upright, others through
 * fillTriangle(). drawRaster() first finds the cell for each pixel column and row, then writes the
 * colours. Both go by where pixel centres lie, so cells sharing an edge do not both claim a pixel.
 */
#include "plot_lib/plots/heatmap/mesh_rasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>

#include "netcdf4_agent/streams/cell_raster.h"
#include "netcdf4_agent/streams/triangle_mesh.h"

namespace vardelo::plot {

namespace {

using netcdf4_agent::TriangleMesh;

// Mesh colours are straight ARGB, while blend() and the target image work with channels already
// multiplied by alpha.
inline std::uint32_t premultiply(std::uint32_t argb) { return netcdf4_agent::premultipliedArgb(argb); }

// Source-over for premultiplied colours; the + 127 rounds the division to the nearest value.
// Half-transparent red 0x80800000 over white has inv = 127, so green becomes 0 + (255 * 127 + 127)
// / 255 = 127 and the result is 0xFFFF7F7F.
inline void blend(std::uint32_t& dst, std::uint32_t src) {
    const std::uint32_t a = src >> 24;
    if (a == 255) {
        dst = src;
        return;
    }
    if (a == 0) return;
    const std::uint32_t inv = 255 - a;
    auto channel = [&](int shift) {
        const std::uint32_t s = (src >> shift) & 0xFF;
        const std::uint32_t d = (dst >> shift) & 0xFF;
        return std::min<std::uint32_t>(255, s + (d * inv + 127) / 255) << shift;
    };
    dst = channel(24) | channel(16) | channel(8) | channel(0);
}

// First pixel whose centre lies at or after the coordinate.
inline int firstCentreAtOrAfter(double x) { return static_cast<int>(std::ceil(x - 0.5)); }

// Rows and columns are counted from the image's own corner, so a band of the image needs only
// other bounds, not another pointer. The bounds must lie inside the image, since the fill
// functions write without a further check.
struct Target {
    std::uint32_t* bits;
    qsizetype stride;  // in pixels
    int x0, x1, y0, y1;  // pixel bounds to draw in: [x0, x1) x [y0, y1)
    std::uint32_t* row(int y) const { return bits + stride * y; }
};

// The corners may come in either order, as a mirrored axis swaps them. Edges at 2.3 and 5.5 fill
// pixels 2, 3 and 4; the centre of pixel 5 lies exactly on 5.5 and goes to the rectangle that
// starts there. Half-transparent neighbours thus never blend twice into one pixel.
void fillRect(const Target& t, double ax, double ay, double bx, double by, std::uint32_t color) {
    if (ax > bx) std::swap(ax, bx);
    if (ay > by) std::swap(ay, by);
    const int px0 = std::max(t.x0, firstCentreAtOrAfter(ax));
    const int px1 = std::min(t.x1, firstCentreAtOrAfter(bx));
    if (px0 >= px1) return;
    const int py0 = std::max(t.y0, firstCentreAtOrAfter(ay));
    const int py1 = std::min(t.y1, firstCentreAtOrAfter(by));
    if (py0 >= py1) return;
    const bool opaque = (color >> 24) == 255;
    for (int y = py0; y < py1; ++y) {
        std::uint32_t* line = t.row(y);
        if (opaque) {
            std::fill(line + px0, line + px1, color);
        } else {
            for (int x = px0; x < px1; ++x) blend(line[x], color);
        }
    }
}

struct Vertex {
    double x, y;
    std::uint32_t color;  // straight ARGB
};

// Whether an edge is a top or a left edge of a triangle wound so that the area is positive.
inline bool topLeft(const Vertex& a, const Vertex& b) {
    // Two triangles on either side of an edge walk it in opposite directions, and exactly one of
    // (dx, dy) and (-dx, -dy) passes this test. A pixel centre on the shared edge is therefore
    // drawn by one of them, not by both.
    const double dx = b.x - a.x, dy = b.y - a.y;
    return (dy == 0 && dx < 0) || dy > 0;
}

void fillTriangle(const Target& t, Vertex a, Vertex b, Vertex c) {
    double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    // area is twice the signed area. Triangles without any area are dropped, as are those whose
    // coordinates give NaN or infinity, since the weights below are divided by it.
    if (area == 0 || !std::isfinite(area)) return;
    if (area < 0) {
        // Swapping two corners turns the winding round, so that inside always means three edge
        // values of zero or more.
        std::swap(b, c);
        area = -area;
    }
    const double minX = std::min({a.x, b.x, c.x}), maxX = std::max({a.x, b.x, c.x});
    const double minY = std::min({a.y, b.y, c.y}), maxY = std::max({a.y, b.y, c.y});
    const int px0 = std::max(t.x0, firstCentreAtOrAfter(minX));
    // The + 1 keeps a pixel whose centre lies exactly on the far side in the loop, where the edge
    // rule decides about it. With maxX = 5.5 pixel 5 is still tested.
    const int px1 = std::min(t.x1, firstCentreAtOrAfter(maxX) + 1);
    const int py0 = std::max(t.y0, firstCentreAtOrAfter(minY));
    const int py1 = std::min(t.y1, firstCentreAtOrAfter(maxY) + 1);
    if (px0 >= px1 || py0 >= py1) return;
    // Edge function of p against the edge from u to v: positive inside.
    auto edge = [](const Vertex& u, const Vertex& v, double px, double py) {
        return (v.x - u.x) * (py - u.y) - (v.y - u.y) * (px - u.x);
    };
    const bool tl0 = topLeft(b, c), tl1 = topLeft(c, a), tl2 = topLeft(a, b);
    const bool flat = a.color == b.color && b.color == c.color;
    // With one colour for all corners, the premultiplied value is computed once and the
    // interpolation is skipped.
    const std::uint32_t flatColor = premultiply(a.color);
    auto ch = [](std::uint32_t argb, int shift) { return static_cast<double>((argb >> shift) & 0xFF); };
    for (int y = py0; y < py1; ++y) {
        const double cy = y + 0.5;
        std::uint32_t* line = t.row(y);
        for (int x = px0; x < px1; ++x) {
            const double cx = x + 0.5;
            const double w0 = edge(b, c, cx, cy), w1 = edge(c, a, cx, cy), w2 = edge(a, b, cx, cy);
            if (w0 < 0 || w1 < 0 || w2 < 0) continue;
            if ((w0 == 0 && !tl0) || (w1 == 0 && !tl1) || (w2 == 0 && !tl2)) continue;
            if (flat) {
                blend(line[x], flatColor);
                continue;
            }
            // Each edge value belongs to the corner opposite that edge, and the three add up to
            // area, so these weights add up to 1. The straight colours are mixed first and
            // premultiplied afterwards.
            const double l0 = w0 / area, l1 = w1 / area, l2 = w2 / area;
            std::uint32_t out = 0;
            for (int shift : {24, 16, 8, 0}) {
                const double v = l0 * ch(a.color, shift) + l1 * ch(b.color, shift) + l2 * ch(c.color, shift);
                out |= static_cast<std::uint32_t>(std::clamp(std::lround(v), 0L, 255L)) << shift;
            }
            blend(line[x], premultiply(out));
        }
    }
}

// For each pixel from first to first + count - 1, the cell whose mapped edges hold its centre,
// or -1: the pixels fillRect() gives each cell between edges a and b.
std::vector<int> cellOfPixel(const std::vector<float>& edges, double scale, double shift, int first, int count) {
    std::vector<int> cell(static_cast<std::size_t>(std::max(count, 0)), -1);
    // With edges 0, 1, 2, a scale of 10 and no shift, pixels 0 to 9 get cell 0 and pixels 10 to 19
    // get cell 1. Fewer than two edges leave every pixel at -1.
    for (std::size_t k = 0; k + 1 < edges.size(); ++k) {
        double a = scale * edges[k] + shift, b = scale * edges[k + 1] + shift;
        if (a > b) std::swap(a, b);
        // Cells wholly outside are skipped; far edges are brought near before becoming ints.
        if (!(b >= first - 1.0) || !(a <= double(first) + count + 1.0)) continue;
        a = std::max(a, first - 2.0);
        b = std::min(b, double(first) + count + 2.0);
        const int p0 = std::max(first, firstCentreAtOrAfter(a));
        const int p1 = std::min(first + count, firstCentreAtOrAfter(b));
        for (int p = p0; p < p1; ++p) cell[static_cast<std::size_t>(p - first)] = static_cast<int>(k);
    }
    return cell;
}

// For each pixel of first .. first + count, the first and last cell whose middle lies in it or
// that its centre samples (sampled: cellOfPixel's answer); -1 where none.
std::vector<std::pair<int, int>> cellsOfPixel(const std::vector<float>& edges, double scale, double shift, int first,
                                              const std::vector<int>& sampled) {
    const int count = static_cast<int>(sampled.size());
    std::vector<std::pair<int, int>> span(sampled.size(), {-1, -1});
    auto add = [&](int p, int k) {
        // The span only grows, from the first cell added to the lowest and highest index seen, and
        // so takes in the cells between them.
        auto& s = span[static_cast<std::size_t>(p)];
        if (s.first < 0) s = {k, k};
        s.first = std::min(s.first, k);
        s.second = std::max(s.second, k);
    };
    // When zoomed in, one cell covers many pixels but its middle lies in just one of them; the
    // sampled cell gives the others their entry.
    for (int p = 0; p < count; ++p)
        if (sampled[static_cast<std::size_t>(p)] >= 0) add(p, sampled[static_cast<std::size_t>(p)]);
    for (std::size_t k = 0; k + 1 < edges.size(); ++k) {
        // When zoomed out, several middles fall into one pixel. At a scale of 0.5 the cells 0 and
        // 1 of edges 0, 1, 2 have their middles at 0.25 and 0.75, so pixel 0 gets the span 0 to 1,
        // although its centre samples cell 1 alone.
        const double mid = scale * (0.5 * (double(edges[k]) + double(edges[k + 1]))) + shift;
        if (!(mid >= first) || !(mid < double(first) + count)) continue;
        add(static_cast<int>(std::floor(mid)) - first, static_cast<int>(k));
    }
    return span;
}

// Finds the bounding box of a mesh and whether it consists of upright, single-coloured rectangles
// only. It reads all positions, which is why factsFor() keeps the answer.
MeshRasterizer::Facts classify(const std::shared_ptr<TriangleMesh>& mesh) {
    MeshRasterizer::Facts f;
    f.mesh = mesh;
    f.vertices = mesh->vertexCount();
    const auto pos = mesh->positions();
    const auto col = mesh->colors();
    const auto idx = mesh->indices();
    float minX = std::numeric_limits<float>::infinity(), minY = minX;
    float maxX = -minX, maxY = -minX;
    for (std::size_t i = 0; i + 1 < pos.size(); i += 2) {
        minX = std::min(minX, pos[i]);
        maxX = std::max(maxX, pos[i]);
        minY = std::min(minY, pos[i + 1]);
        maxY = std::max(maxY, pos[i + 1]);
    }
    f.minX = minX, f.minY = minY, f.maxX = maxX, f.maxY = maxY;
    const std::size_t cells = idx.size() / 6;
    // A rectangle takes four vertices and six indices. Any other ratio rules the mesh out before
    // the loop, which also stops at the first cell that does not fit.
    bool quads = idx.size() % 6 == 0 && f.vertices == 4 * cells;
    for (std::size_t k = 0; quads && k < cells; ++k) {
        const std::uint16_t* i = idx.data() + 6 * k;
        const std::size_t b = 4 * k;
        const float* p = pos.data() + 8 * k;
        const std::uint32_t* c = col.data() + 4 * k;
        // Cell 1 must have the indices 4, 5, 6, 5, 6, 7. The position tests demand that vertices 0
        // and 2 share x, 1 and 3 share x, 0 and 1 share y, and 2 and 3 share y, so vertices 0 and
        // 3 are opposite corners.
        quads = i[0] == b && i[1] == b + 1 && i[2] == b + 2 && i[3] == b + 1 && i[4] == b + 2 && i[5] == b + 3 &&
                p[0] == p[4] && p[2] == p[6] && p[1] == p[3] && p[5] == p[7] && c[0] == c[1] && c[1] == c[2] &&
                c[2] == c[3];
    }
    f.quads = quads;
    return f;
}

}  // namespace

MeshRasterizer& MeshRasterizer::shared() {
    // Made on the first call and kept until the program ends, so its callers share one cache of
    // mesh facts.
    static MeshRasterizer rasterizer;
    return rasterizer;
}

void MeshRasterizer::drawRaster(QImage& target, const QTransform& transform, const QRectF& clip,
                                const netcdf4_agent::CellRaster& raster, bool replace) {
    if (target.isNull() || raster.columns == 0 || raster.rows == 0) return;
    if (transform.type() > QTransform::TxScale) return;  // cells are drawn upright only
    if (target.format() != QImage::Format_ARGB32_Premultiplied)
        target = target.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int x0 = std::max(0, firstCentreAtOrAfter(clip.left()));
    const int x1 = std::min(target.width(), firstCentreAtOrAfter(clip.right()));
    const int y0 = std::max(0, firstCentreAtOrAfter(clip.top()));
    const int y1 = std::min(target.height(), firstCentreAtOrAfter(clip.bottom()));
    if (x0 >= x1 || y0 >= y1) return;
    // Cells form a grid and the transform is upright, so columns and rows can be looked up
    // separately, once per axis instead of once per pixel.
    const std::vector<int> column = cellOfPixel(raster.xs, transform.m11(), transform.dx(), x0, x1 - x0);
    const std::vector<int> row = cellOfPixel(raster.ys, transform.m22(), transform.dy(), y0, y1 - y0);
    // Where a pixel shows several cells, it shows the most extreme of them (by their levels), so
    // that a single hot cell stays visible however far the view is zoomed out.
    const bool extremes = raster.levels.size() == raster.colors.size();
    std::vector<std::pair<int, int>> columns, rows;
    if (extremes) {
        columns = cellsOfPixel(raster.xs, transform.m11(), transform.dx(), x0, column);
        rows = cellsOfPixel(raster.ys, transform.m22(), transform.dy(), y0, row);
    }
    // A cell without a value (NaN) counts only where the pixel holds nothing else.
    using Raster = netcdf4_agent::CellRaster;
    // Takes the cell whose level is farthest from the mean of the block. For levels 10, 10, 10 and
    // 200 the mean is 57.5, the distances are 47.5 and 142.5, and the cell with 200 wins. The
    // first cell marked kLevelNotFinite wins at once.
    auto mostExtreme = [&](std::pair<int, int> is, std::pair<int, int> js) {
        double sum = 0;
        int n = 0;
        for (int i = is.first; i <= is.second; ++i) {
            const std::uint16_t* levels = raster.levels.data() + raster.columns * static_cast<std::size_t>(i);
            for (int j = js.first; j <= js.second; ++j) {
                if (levels[j] == Raster::kLevelNotFinite) return raster.columns * std::size_t(i) + j;
                if (levels[j] == Raster::kLevelNoValue) continue;
                sum += levels[j];
                ++n;
            }
        }
        const double mean = n ? sum / n : 0;
        std::size_t best = raster.columns * std::size_t(is.first) + std::size_t(js.first);
        // Starting below zero lets the first cell with a value win even at distance 0, as when it
        // is the only one. If no cell has a value, the first cell of the block stays chosen, and
        // equal distances keep the earlier cell.
        double deviation = -1;
        for (int i = is.first; i <= is.second; ++i) {
            const std::uint16_t* levels = raster.levels.data() + raster.columns * static_cast<std::size_t>(i);
            for (int j = js.first; j <= js.second; ++j) {
                if (levels[j] == Raster::kLevelNoValue) continue;
                const double d = std::abs(levels[j] - mean);
                if (d > deviation) {
                    deviation = d;
                    best = raster.columns * std::size_t(i) + std::size_t(j);
                }
            }
        }
        return best;
    };
    auto* bits = reinterpret_cast<std::uint32_t*>(target.bits());
    const qsizetype stride = target.bytesPerLine() / 4;
    for (int y = y0; y < y1; ++y) {
        const int i = row[static_cast<std::size_t>(y - y0)];
        // Pixels outside the raster's edges keep what the target held before, also with replace
        // set.
        if (i < 0) continue;
        const std::uint32_t* cells = raster.colors.data() + raster.columns * static_cast<std::size_t>(i);
        std::uint32_t* line = bits + stride * y;
        const std::pair<int, int> is = extremes ? rows[static_cast<std::size_t>(y - y0)] : std::pair<int, int>{i, i};
        for (int x = x0; x < x1; ++x) {
            const int j = column[static_cast<std::size_t>(x - x0)];
            if (j < 0) continue;
            std::uint32_t c = cells[j];
            if (extremes) {
                const std::pair<int, int> js = columns[static_cast<std::size_t>(x - x0)];
                if (is.second > is.first || js.second > js.first) c = raster.colors[mostExtreme(is, js)];
            }
            // Raster colours are written as they are, so they must be premultiplied already. With
            // replace set, a transparent cell also overwrites what was there.
            if (replace || (c >> 24) == 255) {
                line[x] = c;
            } else {
                blend(line[x], c);
            }
        }
    }
}

bool MeshRasterizer::isQuadMesh(const TriangleMesh* mesh) const {
    // Only reads the cache, so a mesh that draw() has not yet looked at gives false as well.
    const auto it = facts_.find(mesh);
    return it != facts_.end() && it->second.quads;
}

const MeshRasterizer::Facts& MeshRasterizer::factsFor(const std::shared_ptr<TriangleMesh>& mesh) {
    auto it = facts_.find(mesh.get());
    // A new mesh at the address of a gone one, or one released since: look again.
    if (it == facts_.end() || it->second.mesh.lock() != mesh || it->second.vertices != mesh->vertexCount()) {
        it = facts_.insert_or_assign(mesh.get(), classify(mesh)).first;
    }
    return it->second;
}

void MeshRasterizer::draw(QImage& target, const QTransform& transform, const QRectF& clip, const MeshList& meshes,
                          int threads) {
    if (target.isNull() || meshes.empty()) return;
    if (target.format() != QImage::Format_ARGB32_Premultiplied)
        target = target.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Facts of meshes that no longer exist are dropped at each call, so the cache does not grow
    // with every new result.
    std::erase_if(facts_, [](const auto& entry) { return entry.second.mesh.expired(); });

    struct Item {
        const TriangleMesh* mesh;
        const Facts* facts;
        double top, bottom;  // pixel rows the mesh can reach
    };
    std::vector<Item> items;
    items.reserve(meshes.size());
    // Under rotation or shear a rectangle does not stay upright, and its two triangles are drawn
    // instead.
    const bool axisAligned = transform.type() <= QTransform::TxScale;
    for (const auto& mesh : meshes) {
        if (!mesh || mesh->isReleased() || mesh->triangleCount() == 0) continue;
        const Facts& f = factsFor(mesh);
        const QRectF box = transform.mapRect(QRectF(QPointF(f.minX, f.minY), QPointF(f.maxX, f.maxY)));
        // The box is tested with one pixel to spare on each side, so rounding cannot drop a mesh
        // that just touches the clip.
        if (box.right() < clip.left() - 1 || box.left() > clip.right() + 1 || box.bottom() < clip.top() - 1 ||
            box.top() > clip.bottom() + 1)
            continue;
        items.push_back({mesh.get(), &f, box.top(), box.bottom()});
    }
    if (items.empty()) return;

    Target whole;
    // bits() makes a shared image copy its pixels first. It is called once, before any thread
    // starts, and the threads then work on the plain pointer.
    whole.bits = reinterpret_cast<std::uint32_t*>(target.bits());
    whole.stride = target.bytesPerLine() / 4;
    whole.x0 = std::max(0, firstCentreAtOrAfter(clip.left()));
    whole.x1 = std::min(target.width(), firstCentreAtOrAfter(clip.right()));
    whole.y0 = std::max(0, firstCentreAtOrAfter(clip.top()));
    whole.y1 = std::min(target.height(), firstCentreAtOrAfter(clip.bottom()));
    if (whole.x0 >= whole.x1 || whole.y0 >= whole.y1) return;

    const double m11 = transform.m11(), m22 = transform.m22(), dx = transform.dx(), dy = transform.dy();
    // Each call has its own Target and only reads the items, so bands with separate rows can run
    // at the same time.
    auto drawBand = [&](int y0, int y1) {
        Target t = whole;
        t.y0 = y0;
        t.y1 = y1;
        for (const Item& item : items) {
            if (item.bottom < y0 - 1 || item.top > y1 + 1) continue;
            const auto pos = item.mesh->positions();
            const auto col = item.mesh->colors();
            if (item.facts->quads && axisAligned) {
                const std::size_t cells = col.size() / 4;
                const float* p = pos.data();
                const std::uint32_t* c = col.data();
                for (std::size_t k = 0; k < cells; ++k, p += 8, c += 4) {
                    // Numbers 0, 1 and 6, 7 are the opposite corners that classify() has made sure
                    // of, and the first of the four equal colours stands for the cell.
                    fillRect(t, m11 * p[0] + dx, m22 * p[1] + dy, m11 * p[6] + dx, m22 * p[7] + dy, premultiply(c[0]));
                }
                continue;
            }
            const auto idx = item.mesh->indices();
            auto vertex = [&](std::uint16_t i) {
                const QPointF q = transform.map(QPointF(pos[2u * i], pos[2u * i + 1]));
                return Vertex{q.x(), q.y(), col[i]};
            };
            for (std::size_t k = 0; k + 2 < idx.size(); k += 3)
                fillTriangle(t, vertex(idx[k]), vertex(idx[k + 1]), vertex(idx[k + 2]));
        }
    };

    // hardware_concurrency() may return 0 when the number is unknown, hence the lower bound of 1.
    // The automatic choice stops at 4, while a number passed in is not capped here.
    int bands = threads > 0 ? threads : static_cast<int>(std::min(4u, std::max(1u, std::thread::hardware_concurrency())));
    const int rows = whole.y1 - whole.y0;
    // A band gets at least 32 rows, so small images are not split into many threads: 100 rows
    // allow three bands, and fewer than 64 rows are drawn by the calling thread alone.
    bands = std::clamp(bands, 1, std::max(1, rows / 32));
    if (bands == 1) {
        drawBand(whole.y0, whole.y1);
        return;
    }
    // Bands of rows, one per thread: every pixel is written by one thread, in list order.
    std::vector<std::thread> workers;
    workers.reserve(static_cast<std::size_t>(bands - 1));
    // Each band ends where the next begins, and the last ends at y1. For 100 rows and three bands
    // the starts are 0, 33 and 66 after y0, so the rows left over by the division are not lost.
    auto bandStart = [&](int b) { return whole.y0 + rows * b / bands; };
    for (int b = 1; b < bands; ++b) workers.emplace_back(drawBand, bandStart(b), bandStart(b + 1));
    drawBand(bandStart(0), bandStart(1));
    // The threads use local variables of this function by reference, so it must not return before
    // all of them have finished.
    for (auto& w : workers) w.join();
}

}  // namespace vardelo::plot
