#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scene/Environment.h"
#include "platform/scene/Material.h"
#include "platform/scene/Math.h"
#include "platform/scene/Mesh.h"

namespace vantrelle::scene {

struct Transform {
    Vec3 translation;
    Quat rotation;
    Vec3 scale{1, 1, 1};
    Mat4 matrix() const { return Mat4::trs(translation, rotation, scale); }
};

// A mesh and the materials of its slots (our meshes have one slot; the first is used).
struct ModelComponent {
    std::shared_ptr<const Mesh> mesh;
    std::vector<std::shared_ptr<const Material>> materials;
};

// Light along the entity's −z axis. Intensity in lux; the shadow covers what lies within
// shadowDistance (metres) of the camera.
struct DirectionalLight {
    float intensity = 2600;
    bool shadow = false;
    float shadowDistance = 1.2f;
    float depthBias = 1;
};

// Looks along the entity's −z axis with +y up.
struct PerspectiveCamera {
    float fieldOfViewDegrees = 60; // vertical
    float near = 0.01f;
    float far = 100;
};

// The environment's light is scaled by 2^intensityExponent.
struct ImageBasedLight {
    std::shared_ptr<const Environment> source;
    float intensityExponent = 0;
};

// A node of the scene graph. Entities are shared: a parent owns its children, a child knows
// its parent without owning it.
class Entity : public std::enable_shared_from_this<Entity> {
  public:
    static std::shared_ptr<Entity> make(std::string name = {});

    std::string name;
    Transform transform;
    bool enabled = true;
    std::optional<ModelComponent> model;
    std::optional<DirectionalLight> directionalLight;
    std::optional<PerspectiveCamera> camera;
    std::optional<ImageBasedLight> imageBasedLight;
    // The entity whose image-based light lights this one (none: no image-based light).
    std::weak_ptr<Entity> lightSource;

    Entity* parent() const { return parent_; }
    const std::vector<std::shared_ptr<Entity>>& children() const { return children_; }

    // Moves `child` here from wherever it was. With keepWorldTransform its world pose stays
    // the same; otherwise its local transform is kept as it is.
    void addChild(const std::shared_ptr<Entity>& child, bool keepWorldTransform = false);
    void removeFromParent();

    // The first entity of this name in the subtree, this one included, depth first.
    std::shared_ptr<Entity> findFirst(std::string_view name);
    // A copy of this entity and, recursively, its children; meshes, materials and textures
    // are shared with the original. The copy has no parent.
    std::shared_ptr<Entity> clone() const;

    Mat4 worldMatrix() const;
    // Maps this entity's coordinates into `other`'s (the world when null).
    Mat4 matrixRelativeTo(const Entity* other) const;
    // Points this entity's −z axis from `from` toward `target`, in its parent's coordinates.
    void look(Vec3 target, Vec3 from, Vec3 up);

    // The box of this entity's own mesh in its own coordinates; empty without a mesh.
    Bounds meshBounds() const;
    // The box around every mesh of this subtree, disabled ones included, in `relativeTo`'s
    // coordinates (the world when null).
    Bounds visualBounds(const Entity* relativeTo) const;

  private:
    Entity() = default;
    Entity* parent_ = nullptr;
    std::vector<std::shared_ptr<Entity>> children_;
};

} // namespace vantrelle::scene
