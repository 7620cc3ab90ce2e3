#pragma once
// Parametric geometry for the model generator, in millimetres, and the USDA writer that
// stores it in metres. Everything here is deterministic: the same calls give the same bytes.
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantrelle::models {

struct V2 {
    double a = 0, b = 0;
};
struct V3 {
    double x = 0, y = 0, z = 0;
    V3 operator+(V3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    V3 operator-(V3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    V3 operator*(double s) const { return {x * s, y * s, z * s}; }
};
inline double dot(V3 a, V3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline V3 cross(V3 a, V3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline V3 unit(V3 a) {
    const double l = std::sqrt(dot(a, a));
    return l > 0 ? a * (1 / l) : a;
}

// Polygons with a normal and texture coordinate per corner.
struct MeshData {
    std::vector<V3> points, normals;
    std::vector<V2> st;
    std::vector<int> counts;

    // Corners in any order around the face; they are turned to face `normal`.
    void polygon(std::vector<V3> corners, V3 normal, std::vector<V2> uv = {},
                 std::vector<V3> cornerNormals = {});
    void quad(V3 a, V3 b, V3 c, V3 d, V3 normal, std::array<V2, 4> uv = {});
};

// A convex outline (counter-clockwise in its plane) in (a, b).
using Outline = std::vector<V2>;
Outline roundedRect(double a0, double b0, double a1, double b1, double radius, int segments);
Outline circle(double ca, double cb, double r, int segments);
// Moves every edge of a convex outline inward by d.
Outline inset(const Outline& o, double d);

// Maps outline coordinates (a, b) and a depth t to a point: the frame of a slab.
struct Frame {
    V3 origin, ua{1, 0, 0}, ub{0, 1, 0}, ut{0, 0, 1};
    V3 at(double a, double b, double t) const { return origin + ua * a + ub * b + ut * t; }
};

// A slab: the outline extruded from t0 to t1 with its edges bevelled by `bevel`. Edges
// turning by less than 35° are shaded smooth. Texture coordinates are the outline's
// coordinates times uvScale.
void slab(MeshData& m, const Frame& f, const Outline& o, double t0, double t1, double bevel,
          double uvScale = 0.01);
// A ring wall between two outlines with the same number of corners, from t0 to t1, with a
// flat top at t1 and a bottom face at t0; inner and outer sides face away from the wall.
void wall(MeshData& m, const Frame& f, const Outline& outer, const Outline& innerOutline, double t0,
          double t1, double innerFloor, double bevel);
// A torus around the frame's t axis.
void torus(MeshData& m, const Frame& f, double radius, double tube, int segments, int sides);

// Prims of a USDA file.
struct Prim {
    std::string type; // "Xform", "Mesh" or "Scope"
    std::string name;
    std::optional<V3> translate;
    std::optional<std::array<double, 4>> orient; // w, x, y, z
    std::optional<MeshData> mesh;
    std::string material; // the name of a material of the file, for meshes
    bool doubleSided = false;
    std::vector<Prim> children;

    Prim& child(Prim p) {
        children.push_back(std::move(p));
        return children.back();
    }
};
Prim xform(std::string name, std::optional<V3> at = {},
           std::optional<std::array<double, 4>> orient = {});
Prim mesh(std::string name, MeshData data, std::string material, std::optional<V3> at = {},
          std::optional<std::array<double, 4>> orient = {});
// Rotation by `degrees` about the x axis, as (w, x, y, z).
std::array<double, 4> aboutX(double degrees);

struct SurfaceLook {
    std::string name;
    std::array<int, 3> srgb;
    double roughness, metallic;
};

// The whole file: root prim (in millimetres, written in metres), materials.
std::string writeUsda(const Prim& root, const std::vector<SurfaceLook>& materials);

} // namespace vantrelle::models
