// The disk case: a tray of warm plastic holding the disks, a smoked acrylic lid hinged at the
// back, a cylinder lock with its key in the front. The disks stand on the tray floor (y = 0)
// between z −106 and +147.5 mm; the desk is at y = −4.
#include "tools/models/Models.h"

namespace vantrelle::models {

namespace {

constexpr double outerX = 59, backZ = -109, frontZ = 150.5, rimY = 44;
constexpr double innerX = 56, innerBackZ = -106, innerFrontZ = 147.5;
constexpr double lidHeight = 58, lidTopFront = 117, lidFrontHeight = 14, sheet = 3;

// Frames named by the slab's thickness axis.
const Frame alongY{{}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}}; // outline in (x, z)
const Frame alongZ{};                                    // outline in (x, y)
const Frame alongX{{}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}}; // outline in (z, y)

Outline rect(double a0, double b0, double a1, double b1) {
    return roundedRect(a0, b0, a1, b1, 0, 0);
}

MeshData decal(double x0, double y0, double x1, double y1) {
    MeshData m;
    const double z = frontZ + 0.05;
    m.quad({x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}, {0, 0, 1},
           {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}});
    return m;
}

Prim tray() {
    Prim t = xform("Tray");
    MeshData body;
    wall(body, alongY, roundedRect(-outerX, backZ, outerX, frontZ, 7, 6),
         roundedRect(-innerX, innerBackZ, innerX, innerFrontZ, 4, 6), -4, rimY, -1, 1.2);
    t.child(mesh("TrayBody", std::move(body), "Tray"));

    // Hinge knuckles on the back rim, where the lid turns.
    MeshData hinge;
    for (const double x : {-40.0, 26.0})
        slab(hinge, Frame{{x, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}},
             circle(backZ - 1.5, rimY, 2.6, 20), 0, 14, 0.4);
    t.child(mesh("Hinge", std::move(hinge), "Tray"));

    MeshData backing;
    slab(backing, alongY, inset(roundedRect(-innerX, innerBackZ, innerX, innerFrontZ, 4, 6), 0.3),
         -1, 0, 0.3);
    t.child(mesh("Backing", std::move(backing), "Card"));

    t.child(mesh("Sticker", decal(-52, 8, -14, 34), "Paper"));
    t.child(mesh("Print", decal(15, 12, 52, 30), "Tray"));

    // The spare key lies on the desk in front of the case.
    Prim spare =
        xform("SpareKey", V3{40, -4, 172}, std::array<double, 4>{0.976296, 0, 0.216440, 0});
    MeshData bow, blade;
    slab(bow, alongY, roundedRect(-7, -7.5, 7, 7.5, 6, 6), 0, 1.8, 0.4);
    slab(blade, alongY, Outline{{6, -2.8}, {27, -2.8}, {29.5, -0.6}, {29.5, 2.8}, {6, 2.8}}, 0.2,
         1.6, 0.25);
    spare.child(mesh("SpareBow", std::move(bow), "Brass"));
    spare.child(mesh("SpareBlade", std::move(blade), "Brass"));
    t.child(std::move(spare));
    return t;
}

// Every panel is a flat slab in its own frame, so that its mesh box is tight.
Prim lid() {
    Prim l = xform("Lid", V3{0, rimY, backZ});
    const double slopeRun = (frontZ - backZ) - lidTopFront, slopeDrop = lidHeight - lidFrontHeight;
    const double slopeAngle = std::atan2(slopeDrop, slopeRun) * 180 / std::numbers::pi;
    const double slopeLength = std::hypot(slopeRun, slopeDrop);
    const double depth = frontZ - backZ;

    MeshData top, slope, frontPanel, back, left, right;
    slab(top, alongY, rect(-outerX, 0, outerX, lidTopFront), -sheet, 0, 0.6);
    l.child(mesh("LidTop", std::move(top), "Smoke", V3{0, lidHeight, 0}));
    slab(slope, alongY, rect(-outerX, 0, outerX, slopeLength), -sheet, 0, 0.6);
    l.child(mesh("LidSlope", std::move(slope), "Smoke", V3{0, lidHeight, lidTopFront},
                 aboutX(slopeAngle)));
    slab(frontPanel, alongZ, rect(-outerX, 0, outerX, lidFrontHeight), 0, sheet, 0.6);
    l.child(mesh("LidFront", std::move(frontPanel), "Smoke", V3{0, 0, depth - sheet}));
    slab(back, alongZ, rect(-outerX, 0, outerX, lidHeight - sheet), 0, sheet, 0.6);
    l.child(mesh("LidBack", std::move(back), "Smoke"));
    const Outline side{
        {0, 0}, {depth, 0}, {depth, lidFrontHeight}, {lidTopFront, lidHeight}, {0, lidHeight}};
    slab(left, alongX, side, 0, sheet, 0.6);
    l.child(mesh("LidLeft", std::move(left), "Smoke", V3{-outerX, 0, 0}));
    slab(right, alongX, side, 0, sheet, 0.6);
    l.child(mesh("LidRight", std::move(right), "Smoke", V3{outerX - sheet, 0, 0}));
    for (Prim& panel : l.children) panel.doubleSided = true;
    return l;
}

// The lock in the middle of the tray's front, its key in, a key ring through the key's bow.
Prim lock() {
    Prim k = xform("Lock", V3{0, 32, frontZ});
    MeshData collar, barrel, neck, bow, ring;
    wall(collar, alongZ, circle(0, 0, 8, 40), circle(0, 0, 5.4, 40), 0, 1.8, 0, 0.5);
    k.child(mesh("Collar", std::move(collar), "Chrome"));
    slab(barrel, alongZ, circle(0, 0, 5.4, 40), 0, 1.2, 0.3);
    k.child(mesh("Barrel", std::move(barrel), "Chrome"));
    slab(neck, alongZ, rect(-0.9, -3.2, 0.9, 3.2), 1, 8.5, 0.2);
    k.child(mesh("KeyNeck", std::move(neck), "Brass"));
    slab(bow, alongX, roundedRect(8, -8, 27, 8, 7, 6), -1.1, 1.1, 0.45);
    k.child(mesh("KeyBow", std::move(bow), "Brass"));
    torus(ring, Frame{{0, -4.5, 21}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 6.5, 0.75, 32, 8);
    k.child(mesh("Ring", std::move(ring), "Chrome"));
    return k;
}

} // namespace

Prim diskCase() {
    Prim root = xform("DiskCase");
    root.child(tray());
    root.child(lid());
    root.child(lock());
    return root;
}

} // namespace vantrelle::models
