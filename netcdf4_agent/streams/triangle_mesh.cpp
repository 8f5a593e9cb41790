/*
 * Keeps a triangle mesh as three flat arrays, either copied into one malloc block or taken over
 * with a patch. Both constructors validate first, then pass pointers to adopt, which marks the
 * mesh live and raises a process-wide count. The accessors read through those pointers whichever
 * way the memory came, and release clears everything once and lowers the count again.
 */
#include "netcdf4_agent/streams/triangle_mesh.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

namespace netcdf4_agent {

namespace {

// Atomic, so the count stays right when meshes are made and released on different threads.
std::atomic<std::int64_t> liveMeshes{0};

// Runs before anything is allocated or moved, so a refused input leaves the patch and the live
// count unchanged. Three empty arrays pass, as a mesh without vertices.
void checkArrays(std::span<const float> positions, std::span<const std::uint32_t> colors,
                 std::span<const std::uint16_t> indices) {
    if (positions.size() % 2 != 0)
        throw std::invalid_argument("A mesh needs two coordinates per vertex, not " +
                                    std::to_string(positions.size()) + " values");
    const std::size_t vertices = positions.size() / 2;
    if (colors.size() != vertices)
        throw std::invalid_argument("A mesh of " + std::to_string(vertices) + " vertices needs as many colours, not " +
                                    std::to_string(colors.size()));
    if (indices.size() % 3 != 0)
        throw std::invalid_argument("A mesh needs three indices per triangle, not " + std::to_string(indices.size()) +
                                    " indices");
    // The emptiness test comes first because max_element of an empty range returns an end iterator
    // that must not be dereferenced. With 3 vertices, index 2 passes and index 3 throws.
    if (!indices.empty() && *std::max_element(indices.begin(), indices.end()) >= vertices)
        throw std::invalid_argument("A mesh index names no vertex of the " + std::to_string(vertices) + " vertices");
}

}  // namespace

TriangleMesh::TriangleMesh(std::span<const float> positions, std::span<const std::uint32_t> colors,
                           std::span<const std::uint16_t> indices) {
    checkArrays(positions, colors, indices);
    // The arrays lie in order of falling element size, so each starts aligned without padding: 4
    // vertices and 6 indices put colours at byte 32 and indices at byte 48 of 60.
    const std::size_t bytes = positions.size_bytes() + colors.size_bytes() + indices.size_bytes();
    // malloc(0) may return null, which would look like a failed allocation, so at least one byte
    // is requested.
    memory_ = std::malloc(std::max<std::size_t>(bytes, 1));
    if (!memory_) throw std::bad_alloc();
    auto* out = static_cast<unsigned char*>(memory_);
    if (!positions.empty()) std::memcpy(out, positions.data(), positions.size_bytes());
    const auto* pos = reinterpret_cast<const float*>(out);
    out += positions.size_bytes();
    if (!colors.empty()) std::memcpy(out, colors.data(), colors.size_bytes());
    const auto* col = reinterpret_cast<const std::uint32_t*>(out);
    out += colors.size_bytes();
    if (!indices.empty()) std::memcpy(out, indices.data(), indices.size_bytes());
    adopt(pos, col, reinterpret_cast<const std::uint16_t*>(out), positions.size() / 2, indices.size());
}

TriangleMesh::TriangleMesh(VertexPatchDataRaw&& patch) {
    checkArrays(patch.positions, patch.colors, patch.indices);
    patch_ = std::move(patch);
    patch = VertexPatchDataRaw{};
    // The pointers are read from patch_ after the move, so they refer to arrays this mesh now
    // owns.
    adopt(patch_.positions.data(), patch_.colors.data(), patch_.indices.data(), patch_.positions.size() / 2,
          patch_.indices.size());
}

void TriangleMesh::adopt(const float* positions, const std::uint32_t* colors, const std::uint16_t* indices,
                         std::size_t vertices, std::size_t indexCount) {
    positions_ = positions;
    colors_ = colors;
    indices_ = indices;
    vertexCount_ = vertices;
    indexCount_ = indexCount;
    live_ = true;
    ++liveMeshes;
}

TriangleMesh::~TriangleMesh() {
    release();
}

void TriangleMesh::release() {
    // Without this guard, the destructor would lower the live count again after an explicit
    // release.
    if (!live_) return;
    std::free(memory_);
    memory_ = nullptr;
    patch_ = VertexPatchDataRaw{};  // a patch's pages go back as its arrays go
    positions_ = nullptr;
    colors_ = nullptr;
    indices_ = nullptr;
    vertexCount_ = 0;
    indexCount_ = 0;
    live_ = false;
    --liveMeshes;
}

std::span<const float> TriangleMesh::positions() const {
    if (!live_) return {};
    return {positions_, 2 * vertexCount_};
}

std::span<const std::uint32_t> TriangleMesh::colors() const {
    if (!live_) return {};
    return {colors_, vertexCount_};
}

std::span<const std::uint16_t> TriangleMesh::indices() const {
    if (!live_) return {};
    return {indices_, indexCount_};
}

std::int64_t TriangleMesh::liveCount() {
    return liveMeshes.load();
}

}  // namespace netcdf4_agent
