#pragma once
#include <cstdint>
#include <vector>

#include "platform/scene/Math.h"

namespace vantrelle::scene {

struct Vertex {
    Vec3 position;
    Vec3 normal;
    Vec2 uv;
};

// Triangles with per-vertex normals and texture coordinates; immutable once made, shared by
// every clone of the entity that shows it. The id keys the renderer's GPU buffers.
class Mesh {
  public:
    Mesh(std::vector<Vertex> vertices, std::vector<std::uint32_t> indices);

    const std::vector<Vertex>& vertices() const { return vertices_; }
    const std::vector<std::uint32_t>& indices() const { return indices_; }
    const Bounds& bounds() const { return bounds_; }
    std::uint64_t id() const { return id_; }

  private:
    std::vector<Vertex> vertices_;
    std::vector<std::uint32_t> indices_;
    Bounds bounds_;
    std::uint64_t id_;
};

} // namespace vantrelle::scene
