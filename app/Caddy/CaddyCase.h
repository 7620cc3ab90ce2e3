#pragma once
#include <memory>
#include <optional>
#include <vector>

#include "platform/scene/Entity.h"

namespace vantrelle {

// The slab test of a ray against an axis-aligned box, both in one frame: the distance along
// the ray to the box (0 from inside), or absent. Directions shorter than 1e−9 on an axis
// count as parallel to it. A box with no extent (its minimum above its maximum on some axis,
// or not a number) is never hit, nor by a ray with a coordinate that is not a number.
std::optional<float> slabHit(scene::Vec3 origin, scene::Vec3 direction, scene::Vec3 lo,
                             scene::Vec3 hi);

// The loaded case model dressed with its materials, and the boxes that close its lid.
struct CaddyCase {
    // An axis-aligned box in its entity's own coordinates.
    struct HitBox {
        std::shared_ptr<scene::Entity> entity;
        scene::Vec3 min, max;
    };

    std::shared_ptr<scene::Entity> group; // "Case": the model scaled to millimetres
    std::shared_ptr<scene::Entity> tray, lid, lock;
    std::vector<HitBox> closers; // the lid's panels, then the lock

    // Never fails: missing parts become empty stand-alone entities, missing decals are left out.
    explicit CaddyCase(std::shared_ptr<scene::Entity> model);
};

} // namespace vantrelle
