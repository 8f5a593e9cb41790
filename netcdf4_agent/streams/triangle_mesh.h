// The drawing platform's triangle mesh: vertex positions, one colour per vertex and a list of
// triangles, kept in memory of its own outside the plot result that refers to it. A mesh is
// released explicitly (release()), or at the latest when the last reference to it goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "netcdf4_agent/engine/plot_data.h"

namespace netcdf4_agent {

class TriangleMesh {
  public:
    // Copies the arrays: positions holds x, y per vertex, colours one ARGB value per vertex,
    // indices three per triangle. Throws std::invalid_argument when the sizes do not fit
    // together or an index names no vertex.
    TriangleMesh(std::span<const float> positions, std::span<const std::uint32_t> colors,
                 std::span<const std::uint16_t> indices);
    // Takes over the arrays of a patch instead of copying them (the same checks).
    explicit TriangleMesh(VertexPatchDataRaw&& patch);
    ~TriangleMesh();
    TriangleMesh(const TriangleMesh&) = delete;
    TriangleMesh& operator=(const TriangleMesh&) = delete;

    // Frees the mesh's memory; a second call does nothing. The arrays are empty afterwards.
    void release();
    bool isReleased() const { return !live_; }

    std::size_t vertexCount() const { return vertexCount_; }
    std::size_t triangleCount() const { return indexCount_ / 3; }
    std::span<const float> positions() const;
    std::span<const std::uint32_t> colors() const;
    std::span<const std::uint16_t> indices() const;

    // Meshes made and not yet released, in the whole process.
    static std::int64_t liveCount();

  private:
    void adopt(const float* positions, const std::uint32_t* colors, const std::uint16_t* indices, std::size_t vertices,
               std::size_t indexCount);

    void* memory_ = nullptr;     // a copy: positions, then colours, then indices
    VertexPatchDataRaw patch_;   // or the arrays taken over
    const float* positions_ = nullptr;
    const std::uint32_t* colors_ = nullptr;
    const std::uint16_t* indices_ = nullptr;
    bool live_ = false;
    std::size_t vertexCount_ = 0;
    std::size_t indexCount_ = 0;
};

}  // namespace netcdf4_agent
