// The 3.5-inch disk: 90 × 94 × 3.8 mm, origin at its centre, the label side facing +z and the
// shutter along the bottom edge.
#include "tools/models/Models.h"

namespace vantrelle::models {

namespace {

constexpr double halfWidth = 45, halfHeight = 47;
constexpr double shellFace = 1.75; // the shell's faces; shutter and label lie on them
constexpr double plateFace = 1.9;  // the shutter's outer faces

const Frame front{}; // (a, b, t) = (x, y, z)

Outline shellOutline() {
    // Rounded corners, and the cut corner at the top right that keys the disk in a drive.
    Outline o;
    auto arc = [&o](double ca, double cb, double start) {
        for (int k = 0; k <= 4; ++k) {
            const double angle = (start + 22.5 * k) * std::numbers::pi / 180;
            o.push_back({ca + 1.6 * std::cos(angle), cb + 1.6 * std::sin(angle)});
        }
    };
    arc(halfWidth - 1.6, -halfHeight + 1.6, -90);
    o.push_back({halfWidth, halfHeight - 3.2});
    o.push_back({halfWidth - 3.2, halfHeight});
    arc(-halfWidth + 1.6, halfHeight - 1.6, 90);
    arc(-halfWidth + 1.6, -halfHeight + 1.6, 180);
    return o;
}

// A flat patch on both faces (or one) of the disk, just proud of the shell.
void patch(MeshData& m, double x0, double y0, double x1, double y1, double z) {
    m.quad({x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}, {0, 0, z > 0 ? 1.0 : -1.0},
           {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}});
}

// The label wraps from the back, over the top edge, down the front. Its texture coordinates
// put rows 0–57 of the 320 × 320 picture on the back (read upside down from there), rows
// 58–72 over the edge and rows 73–319 on the front; columns run left to right across the front.
MeshData label() {
    constexpr double x0 = -37, x1 = 37, mmPerRow = 74.0 / 320;
    constexpr double z = 1.77, top = halfHeight + 0.02, shoulder = halfHeight - 0.4, ridge = 1.37;
    struct Station {
        double y, z, row;
        V3 normal;
    };
    const Station path[] = {
        {shoulder - 58 * mmPerRow, -z, 0, {0, 0, -1}},
        {shoulder, -z, 58, {0, 0, -1}},
        {top, -ridge, 60, {0, 1, 0}},
        {top, ridge, 71, {0, 1, 0}},
        {shoulder, z, 73, {0, 0, 1}},
        {shoulder - 247 * mmPerRow, z, 320, {0, 0, 1}},
    };
    MeshData m;
    for (std::size_t i = 0; i + 1 < std::size(path); ++i) {
        const Station& a = path[i];
        const Station& b = path[i + 1];
        const V3 normal = unit(cross(V3{1, 0, 0}, V3{0, b.y - a.y, b.z - a.z})) * -1;
        const double ta = 1 - a.row / 320, tb = 1 - b.row / 320;
        m.quad({x0, a.y, a.z}, {x1, a.y, a.z}, {x1, b.y, b.z}, {x0, b.y, b.z},
               dot(normal, a.normal + b.normal) >= 0 ? normal : normal * -1,
               {{{0, ta}, {1, ta}, {1, tb}, {0, tb}}});
    }
    return m;
}

// The sliding metal shutter on both faces, its window over solid shell while closed: one
// plate a face, so no seams run across it.
MeshData shutter() {
    MeshData m;
    constexpr double x0 = -25.2, x1 = 22.8, y0 = -halfHeight, y1 = -halfHeight + 32.2;
    constexpr double wx0 = -18.6, wx1 = -7.6, wy0 = -40, wy1 = -21;
    const double strips[4][4] = {
        {x0, y0, wx0, y1}, {wx1, y0, x1, y1}, {wx0, y0, wx1, wy0}, {wx0, wy1, wx1, y1}};
    for (const double side : {1.0, -1.0}) {
        const double outer = side * plateFace, inner = side * shellFace;
        for (const auto& s : strips) patch(m, s[0], s[1], s[2], s[3], outer);
        // The plate's rim and the window's walls.
        const double rims[2][4] = {{x0, y0, x1, y1}, {wx0, wy0, wx1, wy1}};
        for (int r = 0; r < 2; ++r) {
            const auto& b = rims[r];
            const double out = r == 0 ? 1 : -1; // the window's walls face into the window
            m.quad({b[0], b[1], inner}, {b[2], b[1], inner}, {b[2], b[1], outer},
                   {b[0], b[1], outer}, {0, -out, 0});
            m.quad({b[0], b[3], inner}, {b[2], b[3], inner}, {b[2], b[3], outer},
                   {b[0], b[3], outer}, {0, out, 0});
            m.quad({b[0], b[1], inner}, {b[0], b[3], inner}, {b[0], b[3], outer},
                   {b[0], b[1], outer}, {-out, 0, 0});
            m.quad({b[2], b[1], inner}, {b[2], b[3], inner}, {b[2], b[3], outer},
                   {b[2], b[1], outer}, {out, 0, 0});
        }
    }
    return m;
}

} // namespace

Prim diskette() {
    Prim root = xform("Diskette");

    MeshData shell;
    slab(shell, front, shellOutline(), -shellFace, shellFace, 0.4);
    root.child(mesh("Shell", std::move(shell), "Plastic"));

    // Darker details in the shell's colour: the write-protect and density windows, through
    // both faces at the two corners of the edge opposite the shutter, beside the label; the
    // insertion arrow; the spindle and drive-pin holes of the hub.
    MeshData mark;
    for (const double z : {shellFace + 0.01, -shellFace - 0.01}) {
        patch(mark, -42, 39.5, -38, 44, z);
        patch(mark, 38, 39.5, 42, 44, z);
    }
    mark.polygon({{-38.6, -18.5, shellFace + 0.01},
                  {-33.4, -18.5, shellFace + 0.01},
                  {-36, -23.5, shellFace + 0.01}},
                 {0, 0, 1});
    patch(mark, -2.1, -2.1, 2.1, 2.1, -shellFace - 0.12);
    patch(mark, 5, 1.5, 7, 5.5, -shellFace - 0.12);
    root.child(mesh("Mark", std::move(mark), "Plastic"));

    MeshData media;
    patch(media, -5.5, -40, 5.5, -21, shellFace + 0.005);
    patch(media, -5.5, -40, 5.5, -21, -shellFace - 0.005);
    root.child(mesh("Media", std::move(media), "Media"));

    MeshData hub;
    slab(hub, front, circle(0, 0, 12.5, 48), -shellFace - 0.1, -shellFace + 0.05, 0.15);
    root.child(mesh("Hub", std::move(hub), "Steel"));

    root.child(mesh("Label", label(), "Paper"));
    root.child(mesh("Shutter", shutter(), "Steel"));
    return root;
}

} // namespace vantrelle::models
