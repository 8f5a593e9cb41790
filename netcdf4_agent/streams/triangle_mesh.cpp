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
std::atomic<std::int64_t> liveMeshes{0};
}  // namespace

TriangleMesh::TriangleMesh(std::span<const float> positions, std::span<const std::uint32_t> colors,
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
    if (!indices.empty() && *std::max_element(indices.begin(), indices.end()) >= vertices)
        throw std::invalid_argument("A mesh index names no vertex of the " + std::to_string(vertices) + " vertices");

    const std::size_t bytes = positions.size_bytes() + colors.size_bytes() + indices.size_bytes();
    memory_ = std::malloc(std::max<std::size_t>(bytes, 1));
    if (!memory_) throw std::bad_alloc();
    auto* out = static_cast<unsigned char*>(memory_);
    if (!positions.empty()) std::memcpy(out, positions.data(), positions.size_bytes());
    out += positions.size_bytes();
    if (!colors.empty()) std::memcpy(out, colors.data(), colors.size_bytes());
    out += colors.size_bytes();
    if (!indices.empty()) std::memcpy(out, indices.data(), indices.size_bytes());
    vertexCount_ = vertices;
    indexCount_ = indices.size();
    ++liveMeshes;
}

TriangleMesh::~TriangleMesh() {
    release();
}

void TriangleMesh::release() {
    if (!memory_) return;
    std::free(memory_);
    memory_ = nullptr;
    vertexCount_ = 0;
    indexCount_ = 0;
    --liveMeshes;
}

std::span<const float> TriangleMesh::positions() const {
    if (!memory_) return {};
    return {static_cast<const float*>(memory_), 2 * vertexCount_};
}

std::span<const std::uint32_t> TriangleMesh::colors() const {
    if (!memory_) return {};
    const auto* base = static_cast<const unsigned char*>(memory_) + 2 * vertexCount_ * sizeof(float);
    return {reinterpret_cast<const std::uint32_t*>(base), vertexCount_};
}

std::span<const std::uint16_t> TriangleMesh::indices() const {
    if (!memory_) return {};
    const auto* base = static_cast<const unsigned char*>(memory_) + 2 * vertexCount_ * sizeof(float) +
                       vertexCount_ * sizeof(std::uint32_t);
    return {reinterpret_cast<const std::uint16_t*>(base), indexCount_};
}

std::int64_t TriangleMesh::liveCount() {
    return liveMeshes.load();
}

}  // namespace netcdf4_agent
