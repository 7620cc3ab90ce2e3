/*
 * Builds meshes out of flat outlines and writes a tree of prims as USDA text. Shapes reach
 * MeshData through polygon(), which turns a face towards its normal and appends its corners to
 * parallel arrays without sharing points between faces. slab() and wall() put their solids
 * together from caps and bands, while torus() makes its own quads. writeUsda() then prints the
 * prim tree recursively through writePrim() and splices the materials into the finished text.
 * Nothing is kept between calls.
 */
#include "tools/models/Geometry.h"

#include <algorithm>
#include <charconv>
#include <numbers>

namespace vantrelle::models {

namespace {
constexpr double pi = std::numbers::pi;

// Newell's sum over the edges: a vector of twice the polygon's area, pointing to the side from
// which the corners run counter-clockwise. No three corners have to be picked, so collinear ones
// do no harm.
V3 newell(const std::vector<V3>& c) {
    V3 n;
    for (std::size_t i = 0; i < c.size(); ++i) {
        const V3 a = c[i], b = c[(i + 1) % c.size()];
        n = n + V3{(a.y - b.y) * (a.z + b.z), (a.z - b.z) * (a.x + b.x), (a.x - b.x) * (a.y + b.y)};
    }
    return n;
}

// Outward normal of the outline's edge i → i+1, in outline coordinates.
V2 edgeNormal(const Outline& o, std::size_t i) {
    const V2 p = o[i], q = o[(i + 1) % o.size()];
    // Turning the edge's direction a quarter clockwise points outward only on a counter-clockwise
    // outline: a bottom edge running along +a gives (0, -1). Neighbouring corners must differ, as
    // the length divides.
    const double da = q.a - p.a, db = q.b - p.b, l = std::hypot(da, db);
    return {db / l, -da / l};
}

V3 inFrame(const Frame& f, V2 n) {
    return unit(f.ua * n.a + f.ub * n.b);
}

// The side normal at corner `at` of edge i: smooth across gentle corners.
V3 cornerNormal(const Frame& f, const Outline& o, std::size_t edge, std::size_t neighbour) {
    const V2 e = edgeNormal(o, edge), n = edgeNormal(o, neighbour);
    // The dot product is the cosine of the turn. A 48-segment circle turns 7.5° a corner, so both
    // edges take the same averaged normal and no seam shows; a square corner has cosine 0 and
    // keeps each edge's own.
    if (e.a * n.a + e.b * n.b > std::cos(35 * pi / 180)) return inFrame(f, {e.a + n.a, e.b + n.b});
    return inFrame(f, e);
}

// A band of quads between two outlines (same corner count) at two depths; `sign` turns the
// normals inward (−1) or outward (+1), `tilt` leans them along t.
void band(MeshData& m, const Frame& f, const Outline& lo, double tlo, const Outline& hi, double thi,
          double sign, double tilt, const Outline& shape, double uvScale) {
    // lo, hi and shape are read with the same index, so corner i must mean the same corner in all
    // three.
    const std::size_t n = lo.size();
    double along = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = (i + 1) % n;
        // Corner i is shared with the edge before and corner j with the edge after. Adding n first
        // keeps the unsigned index from wrapping below zero at i = 0.
        const V3 ni = cornerNormal(f, shape, i, (i + n - 1) % n) * sign + f.ut * tilt;
        const V3 nj = cornerNormal(f, shape, i, j) * sign + f.ut * tilt;
        const double len = std::hypot(shape[j].a - shape[i].a, shape[j].b - shape[i].b);
        const V3 face = inFrame(f, edgeNormal(shape, i)) * sign + f.ut * tilt;
        m.polygon({f.at(lo[i].a, lo[i].b, tlo), f.at(lo[j].a, lo[j].b, tlo),
                   f.at(hi[j].a, hi[j].b, thi), f.at(hi[i].a, hi[i].b, thi)},
                  unit(face),
                  {{along * uvScale, tlo * uvScale},
                   {(along + len) * uvScale, tlo * uvScale},
                   {(along + len) * uvScale, thi * uvScale},
                   {along * uvScale, thi * uvScale}},
                  {unit(ni), unit(nj), unit(nj), unit(ni)});
        // The running length is not wrapped at the last edge, so the texture goes on evenly round
        // the outline: a 10 × 10 square at scale 0.01 ends at 0.4.
        along += len;
    }
}

// One polygon for the whole outline. The outline's own order does for both ends of a solid, since
// polygon() reverses it when `normal` points the other way.
void cap(MeshData& m, const Frame& f, const Outline& o, double t, V3 normal, double uvScale) {
    std::vector<V3> corners;
    std::vector<V2> uv;
    for (const V2& p : o) {
        corners.push_back(f.at(p.a, p.b, t));
        uv.push_back({p.a * uvScale, p.b * uvScale});
    }
    m.polygon(corners, normal, uv);
}

std::string number(double v, int precision) {
    // Rounding comes before the zero test because it can itself make a negative zero: -6e-17, the
    // sort of noise a cosine of 90° leaves, becomes -0 and then 0.
    v = std::round(v * 1e7) / 1e7;
    if (v == 0) v = 0; // no "-0"
    char buffer[32];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, precision);
    return std::string(buffer, result.ptr);
}

std::string triple(V3 v, double scale, int precision) {
    return "(" + number(v.x * scale, precision) + ", " + number(v.y * scale, precision) + ", " +
           number(v.z * scale, precision) + ")";
}

void writePrim(std::string& out, const Prim& p, const std::string& root, int depth) {
    const std::string pad(depth * 4, ' '), in = pad + "    ";
    out += pad + "def " + p.type + " \"" + p.name + "\"\n" + pad + "{\n";
    if (p.mesh) {
        const MeshData& m = *p.mesh;
        out += in + "uniform bool doubleSided = " + (p.doubleSided ? "1" : "0") + "\n";
        out += in + "int[] faceVertexCounts = [";
        for (std::size_t i = 0; i < m.counts.size(); ++i)
            out += (i ? ", " : "") + std::to_string(m.counts[i]);
        // Each face corner has its own point, so the indices simply count 0, 1, 2 and so on.
        out += "]\n" + in + "int[] faceVertexIndices = [";
        for (std::size_t i = 0; i < m.points.size(); ++i)
            out += (i ? ", " : "") + std::to_string(i);
        out += "]\n" + in + "rel material:binding = </" + root + "/Materials/" + p.material + ">\n";
        out += in + "normal3f[] normals = [";
        for (std::size_t i = 0; i < m.normals.size(); ++i)
            out += (i ? ", " : "") + triple(m.normals[i], 1, 6);
        out += "] (\n" + in + "    interpolation = \"faceVarying\"\n" + in + ")\n";
        // Millimetres become metres here. Steps of 1e-7 m still keep thin gaps apart: the disk's
        // media patch at 1.755 mm is written 0.001755, the shell under it 0.00175.
        out += in + "point3f[] points = [";
        for (std::size_t i = 0; i < m.points.size(); ++i)
            out += (i ? ", " : "") + triple(m.points[i], 0.001, 7);
        out += "]\n" + in + "texCoord2f[] primvars:st = [";
        for (std::size_t i = 0; i < m.st.size(); ++i)
            out += (i ? ", (" : "(") + number(m.st[i].a, 6) + ", " + number(m.st[i].b, 6) + ")";
        out += "] (\n" + in + "    interpolation = \"faceVarying\"\n" + in + ")\n";
    }
    std::vector<std::string> ops;
    if (p.translate) {
        out += in + "double3 xformOp:translate = " + triple(*p.translate, 0.001, 7) + "\n";
        ops.push_back("\"xformOp:translate\"");
    }
    if (p.orient) {
        const auto& q = *p.orient;
        out += in + "quatf xformOp:orient = (" + number(q[0], 7) + ", " + number(q[1], 7) + ", " +
               number(q[2], 7) + ", " + number(q[3], 7) + ")\n";
        ops.push_back("\"xformOp:orient\"");
    }
    if (!ops.empty()) {
        // USD ignores transform ops that this list does not name. The last one listed acts first,
        // so a prim turns about its own origin and is then moved.
        out += in + "uniform token[] xformOpOrder = [";
        for (std::size_t i = 0; i < ops.size(); ++i) out += (i ? ", " : "") + ops[i];
        out += "]\n";
    }
    for (const Prim& c : p.children) {
        out += "\n";
        writePrim(out, c, root, depth + 1);
    }
    out += pad + "}\n";
}
} // namespace

// `normal` need not have unit length, as only its direction decides the winding. Corner normals,
// when given, must number as many as the corners, or the arrays fall out of step for all later
// faces.
void MeshData::polygon(std::vector<V3> corners, V3 normal, std::vector<V2> uv,
                       std::vector<V3> cornerNormals) {
    // Missing texture coordinates are filled with (0, 0), which keeps st as long as points.
    uv.resize(corners.size());
    if (cornerNormals.empty()) cornerNormals.assign(corners.size(), unit(normal));
    // All three lists are reversed together so that each corner keeps its own normal and texture
    // coordinate.
    if (dot(newell(corners), normal) < 0) {
        std::reverse(corners.begin(), corners.end());
        std::reverse(uv.begin(), uv.end());
        std::reverse(cornerNormals.begin(), cornerNormals.end());
    }
    points.insert(points.end(), corners.begin(), corners.end());
    normals.insert(normals.end(), cornerNormals.begin(), cornerNormals.end());
    st.insert(st.end(), uv.begin(), uv.end());
    counts.push_back(int(corners.size()));
}

void MeshData::quad(V3 a, V3 b, V3 c, V3 d, V3 normal, std::array<V2, 4> uv) {
    polygon({a, b, c, d}, normal, {uv.begin(), uv.end()});
}

// Goes round from the bottom right corner counter-clockwise, the order edgeNormal() relies on.
// Each corner gives segments + 1 points, so 4 segments make 20. The radius must stay below half of
// either side, where neighbouring arcs would meet in one point.
Outline roundedRect(double a0, double b0, double a1, double b1, double radius, int segments) {
    Outline o;
    const V2 centres[4] = {{a1 - radius, b0 + radius},
                           {a1 - radius, b1 - radius},
                           {a0 + radius, b1 - radius},
                           {a0 + radius, b0 + radius}};
    for (int c = 0; c < 4; ++c) {
        const double start = -90 + 90.0 * c;
        // A radius of zero gives one point a corner; more would coincide and leave edges without a
        // direction.
        const int steps = radius > 0 ? segments : 0;
        for (int k = 0; k <= steps; ++k) {
            const double angle = (start + (steps ? 90.0 * k / steps : 45)) * pi / 180;
            o.push_back(
                {centres[c].a + radius * std::cos(angle), centres[c].b + radius * std::sin(angle)});
        }
    }
    return o;
}

Outline circle(double ca, double cb, double r, int segments) {
    Outline o;
    // Stops short of the full turn, since the users of an outline join its last corner to the
    // first.
    for (int k = 0; k < segments; ++k) {
        const double angle = 2 * pi * k / segments;
        o.push_back({ca + r * std::cos(angle), cb + r * std::sin(angle)});
    }
    return o;
}

Outline inset(const Outline& o, double d) {
    Outline out;
    const std::size_t n = o.size();
    for (std::size_t i = 0; i < n; ++i) {
        const V2 e1 = edgeNormal(o, (i + n - 1) % n), e2 = edgeNormal(o, i);
        // Moving along the sum of both normals by this factor shifts each edge by exactly d. On a
        // square corner at (10, 0) with d = 0.4 the normals (0, -1) and (1, 0) give k = 0.4 and
        // the corner (9.6, 0.4). Corner count and order stay, as band() needs.
        const double k = d / (1 + e1.a * e2.a + e1.b * e2.b);
        out.push_back({o[i].a - (e1.a + e2.a) * k, o[i].b - (e1.b + e2.b) * k});
    }
    return out;
}

void slab(MeshData& m, const Frame& f, const Outline& o, double t0, double t1, double bevel,
          double uvScale) {
    const Outline small = bevel > 0 ? inset(o, bevel) : o;
    cap(m, f, small, t0, f.ut * -1, uvScale);
    cap(m, f, small, t1, f.ut, uvScale);
    band(m, f, o, t0 + bevel, o, t1 - bevel, 1, 0, o, uvScale);
    if (bevel > 0) {
        // The bevel goes in as far as it goes along t, so a tilt of one against the unit side
        // normal gives its true 45° slope.
        band(m, f, small, t0, o, t0 + bevel, 1, -1, o, uvScale);
        band(m, f, o, t1 - bevel, small, t1, 1, 1, o, uvScale);
    }
}

// The bottom cap spans the whole outline and a second cap closes the inside at innerFloor, so the
// result is a tray. innerOutline must lie within the bevelled outline and start at the matching
// corner.
void wall(MeshData& m, const Frame& f, const Outline& outer, const Outline& innerOutline, double t0,
          double t1, double innerFloor, double bevel) {
    const Outline small = inset(outer, bevel);
    cap(m, f, small, t0, f.ut * -1, 0.01);
    band(m, f, small, t0, outer, t0 + bevel, 1, -1, outer, 0.01);
    band(m, f, outer, t0 + bevel, outer, t1 - bevel, 1, 0, outer, 0.01);
    band(m, f, outer, t1 - bevel, small, t1, 1, 1, outer, 0.01);
    // The flat top of the wall, from the bevel to the inner edge.
    for (std::size_t i = 0; i < small.size(); ++i) {
        const std::size_t j = (i + 1) % small.size();
        // Corners are paired by index across the rim, which is why both outlines need equal
        // counts.
        m.polygon({f.at(small[i].a, small[i].b, t1), f.at(small[j].a, small[j].b, t1),
                   f.at(innerOutline[j].a, innerOutline[j].b, t1),
                   f.at(innerOutline[i].a, innerOutline[i].b, t1)},
                  f.ut);
    }
    band(m, f, innerOutline, innerFloor, innerOutline, t1, -1, 0, innerOutline, 0.01);
    cap(m, f, innerOutline, innerFloor, f.ut, 0.01);
}

// j = 0 is the outermost ring: radius 10 and tube 2 put it at 12, and the point half way round the
// tube at 8.
void torus(MeshData& m, const Frame& f, double radius, double tube, int segments, int sides) {
    auto point = [&](int i, int j, V3* normal) {
        const double theta = 2 * pi * i / segments, phi = 2 * pi * j / sides;
        const V3 radial = f.ua * std::cos(theta) + f.ub * std::sin(theta);
        *normal = unit(radial * std::cos(phi) + f.ut * std::sin(phi));
        return f.origin + radial * (radius + tube * std::cos(phi)) + f.ut * (tube * std::sin(phi));
    };
    for (int i = 0; i < segments; ++i)
        for (int j = 0; j < sides; ++j) {
            V3 n[4];
            const V3 p[4] = {point(i, j, &n[0]), point(i + 1, j, &n[1]), point(i + 1, j + 1, &n[2]),
                             point(i, j + 1, &n[3])};
            // The summed normals only choose the winding. Indices run on to the full turn instead
            // of wrapping, so texture coordinates reach 1 at the seam.
            m.polygon({p[0], p[1], p[2], p[3]}, n[0] + n[1] + n[2] + n[3],
                      {{double(i) / segments, double(j) / sides},
                       {double(i + 1) / segments, double(j) / sides},
                       {double(i + 1) / segments, double(j + 1) / sides},
                       {double(i) / segments, double(j + 1) / sides}},
                      {n[0], n[1], n[2], n[3]});
        }
}

Prim xform(std::string name, std::optional<V3> at, std::optional<std::array<double, 4>> orient) {
    Prim p;
    p.type = "Xform";
    p.name = std::move(name);
    p.translate = at;
    p.orient = orient;
    return p;
}

Prim mesh(std::string name, MeshData data, std::string material, std::optional<V3> at,
          std::optional<std::array<double, 4>> orient) {
    Prim p = xform(std::move(name), at, orient);
    p.type = "Mesh";
    p.mesh = std::move(data);
    p.material = std::move(material);
    return p;
}

std::array<double, 4> aboutX(double degrees) {
    // A quaternion holds half the angle, hence 360: 90° gives (0.7071, 0.7071, 0, 0).
    const double h = degrees * pi / 360;
    return {std::cos(h), std::sin(h), 0, 0};
}

std::string writeUsda(const Prim& root, const std::vector<SurfaceLook>& materials) {
    std::string out = "#usda 1.0\n(\n    defaultPrim = \"" + root.name +
                      "\"\n    metersPerUnit = 1\n    upAxis = \"Y\"\n)\n\n";
    // Works on a copy, so the caller's tree gains no scope.
    Prim withLooks = root;
    Prim scope;
    scope.type = "Scope";
    scope.name = "Materials";
    withLooks.children.insert(withLooks.children.begin(), scope);
    // Materials are written by hand into the scope's place.
    std::string looks;
    for (const SurfaceLook& s : materials) {
        const std::string path = "/" + root.name + "/Materials/" + s.name;
        // Undoes the sRGB curve, as UsdPreviewSurface takes linear colour: 35 becomes about
        // 0.0168.
        auto linear = [](int c) {
            const double u = c / 255.0;
            return u <= 0.04045 ? u / 12.92 : std::pow((u + 0.055) / 1.055, 2.4);
        };
        looks += "\n        def Material \"" + s.name + "\"\n        {\n";
        looks += "            token outputs:surface.connect = <" + path +
                 "/Surface.outputs:surface>\n\n";
        looks += "            def Shader \"Surface\"\n            {\n";
        looks += "                uniform token info:id = \"UsdPreviewSurface\"\n";
        looks += "                color3f inputs:diffuseColor = (" + number(linear(s.srgb[0]), 6) +
                 ", " + number(linear(s.srgb[1]), 6) + ", " + number(linear(s.srgb[2]), 6) + ")\n";
        looks += "                float inputs:metallic = " + number(s.metallic, 6) + "\n";
        looks += "                float inputs:roughness = " + number(s.roughness, 6) + "\n";
        looks += "                token outputs:surface\n            }\n        }\n";
    }
    std::string body;
    writePrim(body, withLooks, root.name, 0);
    // Must match, to the space, what writePrim() prints for a scope one level deep. The scope is
    // the first child, so the first match is the right one.
    const std::string marker = "    def Scope \"Materials\"\n    {\n";
    const auto at = body.find(marker);
    // Drops the blank line before the first material. The empty case is kept apart because
    // substr(1) throws on an empty string.
    body.insert(at + marker.size(), looks.empty() ? "" : looks.substr(1));
    return out + body;
}

} // namespace vantrelle::models
