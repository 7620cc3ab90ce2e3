/*
 * Keeps the scene graph's links and turns its local transforms into world matrices, boxes and
 * poses. An entity stores only its transform relative to its parent; worldMatrix multiplies up the
 * parent chain on each request and nothing is cached, so a moved parent needs no update of its
 * subtree. addChild and look go the other way and turn matrices or axes back into a translation,
 * rotation and scale through decompose and fromBasis. The general matrix inverse behind the
 * changes of coordinates is here too.
 */
#include "platform/scene/Entity.h"

#include <algorithm>
#include <atomic>

namespace vantrelle::scene {

namespace {
// Atomic, so meshes made on different threads still get different ids. Ids are not reused, so a
// new mesh cannot be taken for a destroyed one.
std::atomic<std::uint64_t> nextMeshId{1};

// The rotation whose matrix has these three orthonormal columns.
Quat fromBasis(Vec3 x, Vec3 y, Vec3 z) {
    // The trace equals 4w² − 1. The branches divide by a component known to be well away from
    // zero: w when the trace is positive, otherwise the one belonging to the largest diagonal
    // entry. A half turn about x has the diagonal 1, −1, −1 and the trace −1, so it takes the
    // second branch with s = 4 and gives (1, 0, 0, 0).
    const float trace = x.x + y.y + z.z;
    Quat q;
    if (trace > 0) {
        // s is 4w here, so s / 4 is w itself, and the differences of mirrored entries, 4xw and the
        // like, divide down to x, y and z.
        const float s = std::sqrt(trace + 1) * 2;
        q = {(y.z - z.y) / s, (z.x - x.z) / s, (x.y - y.x) / s, s / 4};
    } else if (x.x > y.y && x.x > z.z) {
        const float s = std::sqrt(1 + x.x - y.y - z.z) * 2;
        q = {s / 4, (y.x + x.y) / s, (z.x + x.z) / s, (y.z - z.y) / s};
    } else if (y.y > z.z) {
        const float s = std::sqrt(1 + y.y - x.x - z.z) * 2;
        q = {(y.x + x.y) / s, s / 4, (z.y + y.z) / s, (z.x - x.z) / s};
    } else {
        const float s = std::sqrt(1 + z.z - x.x - y.y) * 2;
        q = {(z.x + x.z) / s, (z.y + y.z) / s, s / 4, (x.y - y.x) / s};
    }
    // Takes out the rounding left in columns that were themselves computed.
    const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return {q.x / n, q.y / n, q.z / n, q.w / n};
}

// Translation, rotation and scale of an affine matrix without shear.
Transform decompose(const Mat4& m) {
    Transform t;
    t.translation = {m.at(0, 3), m.at(1, 3), m.at(2, 3)};
    // The columns are the images of the three axes: their lengths are the scale, their directions
    // the rotation.
    Vec3 cx{m.at(0, 0), m.at(1, 0), m.at(2, 0)}, cy{m.at(0, 1), m.at(1, 1), m.at(2, 1)},
        cz{m.at(0, 2), m.at(1, 2), m.at(2, 2)};
    t.scale = {length(cx), length(cy), length(cz)};
    // Lengths lose the sign, and a quaternion cannot mirror, so a mirroring matrix gets its flip
    // on x whichever axis had it. A scale of (1, −1, 1) comes back as (−1, 1, 1) with a half turn
    // about z, which is the same matrix.
    if (dot(cross(cx, cy), cz) < 0) t.scale.x = -t.scale.x;
    // A flattened axis has no direction to recover, so the rotation then stays the identity while
    // translation and scale are kept.
    if (t.scale.x != 0 && t.scale.y != 0 && t.scale.z != 0)
        t.rotation = fromBasis(cx * (1 / t.scale.x), cy * (1 / t.scale.y), cz * (1 / t.scale.z));
    return t;
}
} // namespace

Mesh::Mesh(std::vector<Vertex> vertices, std::vector<std::uint32_t> indices)
    : vertices_(std::move(vertices)), indices_(std::move(indices)), id_(nextMeshId++) {
    // Covers vertices that no index uses as well; without vertices the box stays empty.
    for (const Vertex& v : vertices_) bounds_.add(v.position);
}

std::optional<Mat4> Mat4::inverted() const {
    // The cofactors are laid out transposed, so dividing them by the determinant gives the inverse
    // directly.
    const auto& a = m;
    std::array<float, 16> inv{};
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] +
             a[9] * a[7] * a[14] + a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] -
             a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] +
             a[8] * a[7] * a[13] + a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] -
              a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] -
             a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] +
             a[8] * a[3] * a[14] + a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] -
             a[8] * a[3] * a[13] - a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] +
              a[8] * a[2] * a[13] + a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] -
             a[4] * a[3] * a[14] - a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] +
              a[4] * a[3] * a[13] + a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] -
              a[4] * a[2] * a[13] - a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] -
             a[5] * a[3] * a[10] - a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // The first column of the matrix times the first row of the cofactor result, which reuses work
    // already done.
    const float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    // Compared with exactly zero on purpose of scale: shrinking by 0.001 on three axes gives a
    // determinant near 1e-9 and is still invertible. A NaN or infinite determinant counts as no
    // inverse.
    if (det == 0 || !std::isfinite(det)) return std::nullopt;
    Mat4 r;
    for (int i = 0; i < 16; ++i) r.m[i] = inv[i] / det;
    return r;
}

std::shared_ptr<Entity> Entity::make(std::string name) {
    // The constructor is private, out of reach of std::make_shared. Entities thus start out in a
    // shared_ptr, which shared_from_this in findFirst depends on.
    std::shared_ptr<Entity> e(new Entity());
    e->name = std::move(name);
    return e;
}

void Entity::addChild(const std::shared_ptr<Entity>& child, bool keepWorldTransform) {
    // A null child, the entity itself or one of its ancestors is ignored without a report, and the
    // graph stays as it was.
    if (!child || child.get() == this) return;
    for (const Entity* p = this; p; p = p->parent_)
        if (p == child.get()) return; // would make a cycle
    // Must be read before the child is detached, since removeFromParent cuts the chain that
    // worldMatrix climbs.
    const Mat4 world = child->worldMatrix();
    auto keep = child; // the old parent may hold the last reference
    keep->removeFromParent();
    keep->parent_ = this;
    // A child that was already here moves to the end of the list.
    children_.push_back(keep);
    // Under a parent at x = 2, a child at world x = 5 gets the local x = 3. Shear, as from a
    // rotated child below an unevenly scaled parent, does not fit into a Transform.
    if (keepWorldTransform) keep->transform = decompose(worldMatrix().inverse() * world);
}

void Entity::removeFromParent() {
    if (!parent_) return;
    auto& siblings = parent_->children_;
    // This may drop the parent's reference while parent_ is still to be written, so the caller
    // needs a shared_ptr of its own during the call, as addChild has in keep.
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                  [this](const auto& c) { return c.get() == this; }),
                   siblings.end());
    parent_ = nullptr;
}

std::shared_ptr<Entity> Entity::findFirst(std::string_view wanted) {
    if (name == wanted) return shared_from_this();
    for (const auto& c : children_)
        if (auto found = c->findFirst(wanted)) return found;
    return nullptr;
}

std::shared_ptr<Entity> Entity::clone() const {
    std::shared_ptr<Entity> copy(new Entity());
    // Fields are copied by hand, so one added to Entity has to be added here too.
    copy->name = name;
    copy->transform = transform;
    copy->enabled = enabled;
    copy->model = model;
    copy->directionalLight = directionalLight;
    copy->camera = camera;
    copy->imageBasedLight = imageBasedLight;
    // A weak reference to the same entity as the original's, not to a copy of it.
    copy->lightSource = lightSource;
    for (const auto& c : children_) {
        auto child = c->clone();
        // Linked directly, because a fresh copy has no old parent to leave and cannot form a
        // cycle.
        child->parent_ = copy.get();
        copy->children_.push_back(std::move(child));
    }
    return copy;
}

Mat4 Entity::worldMatrix() const {
    Mat4 m = transform.matrix();
    // Ancestors multiply from the left, nearest first, so a point passes through the local
    // transform first and the root's last.
    for (const Entity* p = parent_; p; p = p->parent_) m = p->transform.matrix() * m;
    return m;
}

Mat4 Entity::matrixRelativeTo(const Entity* other) const {
    // Gives the exact identity, without the rounding of an inverse times its matrix.
    if (other == this) return Mat4{};
    const Mat4 world = worldMatrix();
    return other ? other->worldMatrix().inverse() * world : world;
}

void Entity::look(Vec3 target, Vec3 from, Vec3 up) {
    // The entity looks along −z, so its +z axis points from the target back to the eye.
    const Vec3 back = normalize(from - target);
    Vec3 right = normalize(cross(up, back));
    // With `up` parallel to the view the cross product vanishes. Looking straight down with up =
    // +y, this gives right = +x and trueUp = −z.
    if (length(right) == 0) right = {1, 0, 0};
    const Vec3 trueUp = cross(back, right);
    transform.translation = from;
    transform.rotation = fromBasis(right, trueUp, back);
}

Bounds Entity::meshBounds() const {
    return model && model->mesh ? model->mesh->bounds() : Bounds{};
}

Bounds Entity::visualBounds(const Entity* relativeTo) const {
    Bounds result;
    // Worked out once, as it is the same for the whole subtree.
    const Mat4 toTarget = relativeTo ? relativeTo->worldMatrix().inverse() : Mat4{};
    auto visit = [&](const auto& self, const Entity& e) -> void {
        // Boxes are transformed, not vertices, so the result can be looser than the meshes: a ball
        // 2 wide, turned by 45° about y, counts as about 2.83 wide.
        if (!e.meshBounds().empty())
            result.add(e.meshBounds().transformed(toTarget * e.worldMatrix()));
        for (const auto& c : e.children_) self(self, *c);
    };
    visit(visit, *this);
    return result;
}

} // namespace vantrelle::scene
