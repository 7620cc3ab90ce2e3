#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/Caddy/CaddyCase.h"
#include "app/Caddy/CaddyDisk.h"
#include "core/Bytes.h"
#include "platform/scene/Entity.h"

namespace vantrelle {

// The caddy's 3D scene and its state: a root in metres holding the camera, the light and a
// millimetre space with the dressed case, the desk and one item per disk; the lid, the disk
// in hand and the disk parked aside. `step` animates; the gestures take view points
// normalised to the view (x 0 at the left edge, 1 at the right; y 0 at the top, 1 at the
// bottom). Every callback fires synchronously, after the field it reports has changed.
// Main thread only.
class CaddyScene {
  public:
    // An axis-aligned box in one entity's frame, millimetres.
    struct Box {
        scene::Vec3 min, max;
    };

    // One disk in the scene.
    struct Item {
        // Wraps the dressed clone in a new group named `id`; finds the clone's "Label" (kept
        // only when it has a mesh) and "Shutter", and records where the shutter sits.
        Item(std::shared_ptr<scene::Entity> clone, const std::string& id);

        // Its origin is the middle of the disk's bottom edge; the disk fills `diskBox`.
        std::shared_ptr<scene::Entity> group;
        std::shared_ptr<scene::Entity> label;   // null without a label mesh
        std::shared_ptr<scene::Entity> shutter; // null without a shutter
        scene::Vec3 shutterHome;                // in the clone's units (metres)
        float shutterOpen = 0;                  // millimetres
        SharedBytes pixels;    // the label pixels last applied; none once its texture went
        bool labelDue = false; // the disk's label differs from `pixels` and waits to be seen
        // The label's own surface in the model, worn while the disk has no texture of its own.
        std::vector<std::shared_ptr<const scene::Material>> blankLabel;
        bool placed = false; // given its first pose
    };

    // The disk in hand.
    struct Held {
        std::string id;
        scene::Quat orientation; // absolute, in `space`
        float shutter = 0;       // millimetres open
        bool holdingShutter = false;
    };

    // The resting pose of a disk in the case: turned by rx about x, standing at (0, y, z).
    struct Pose {
        float rx = 0, y = 0, z = 0;
        bool show = true;
    };

    // The front-most disk of the stack lying in front of the selection, z in millimetres.
    static constexpr float rest = 59.126839f;
    // The point the camera looks at.
    static constexpr scene::Vec3 look{6, 28, 34};
    // Boxes in an item group's frame: the whole disk, its label and where a press grabs
    // the shutter. All reach through the disk's thickness, so either face responds.
    static constexpr Box diskBox{{-45, 0, -1.9f}, {45, 94, 1.9f}};
    static constexpr Box labelBox{{-37, 38, -1.9f}, {37, 94, 1.9f}};
    static constexpr Box shutterArea{{-25.2f, 0, -1.9f}, {35.9f, 32.2f, 1.9f}};
    // The environment's intensity exponent.
    static constexpr float environmentExponent = 0.4f;
    // How many slots beyond those in view a disk keeps its label texture: flipping back and
    // forth does not make textures again, and a long caddy holds a bounded number of them.
    static constexpr int labelMargin = 6;

    CaddyScene(std::shared_ptr<scene::Entity> model, std::shared_ptr<scene::Entity> caseModel,
               std::shared_ptr<const scene::Environment> environment);
    CaddyScene(const CaddyScene&) = delete;
    CaddyScene& operator=(const CaddyScene&) = delete;

    std::shared_ptr<scene::Entity> root;   // "Caddy", metres
    std::shared_ptr<scene::Entity> space;  // "Millimetres", scale 0.001
    std::shared_ptr<scene::Entity> camera; // perspective, 30° vertical, 0.01 to 4 m
    CaddyCase box;
    std::shared_ptr<scene::Entity> model; // the disk template, cloned for each disk
    std::unordered_map<std::string, std::unique_ptr<Item>> items; // by disk id
    std::vector<CaddyDisk> disks; // front of the caddy first, as last given to setDisks
    int selection = 0;            // may equal disks.size() while a disk is aside
    bool lidOpen = false;
    float lidAngle = 0; // radians
    std::optional<Held> held;
    std::optional<std::string> aside;   // id of the disk parked aside
    std::optional<scene::Vec3> carried; // where the aside disk is dragged, in `space`
    bool parking = false;               // the held disk is shown small at the park spot
    float aspect = 1.6f;                // the view's width ÷ height, at least 0.1
    // Where a parked disk rests: a view point in the top right corner, which the view moves
    // clear of what its host lays over that corner.
    static constexpr float parkHomeX = 0.8f, parkHomeY = 0.3f;
    float parkX = parkHomeX, parkY = parkHomeY;
    bool reduceMotion = false; // animations jump to their targets

    // The scene changed the selection itself.
    std::function<void(int index)> onSelect = [](int) {};
    std::function<void(int index)> onPickUp = [](int) {};
    std::function<void()> onPutBack = [] {};
    std::function<void(bool open)> onLidChange = [](bool) {};
    std::function<void(bool aside)> onAsideChange = [](bool) {};
    // The aside disk was dropped at a new place: the complete new order of ids.
    std::function<void(const std::vector<std::string>& ids)> onReorder =
        [](const std::vector<std::string>&) {};

    // Layout and animation.

    // Frames the case for a view of this width ÷ height.
    void setAspect(float aspect);
    // Takes in a new list of disks; with `snap` the items stand in their slots at once and the
    // given selection is taken without a callback.
    void setDisks(std::vector<CaddyDisk> disks, bool snap, std::optional<int> selection);
    void setLid(bool open);
    // The resting pose of the disk at `index`.
    Pose place(int index) const;
    // Advances the animation by `dt` seconds (at most 0.05 s count).
    void step(float dt);
    // Advances the animation by the time a frame took, in steps of at most 0.05 s, so that
    // slow frames show fewer poses rather than a slower animation. A second at most counts.
    void advance(float seconds);
    // Whether every animated value has reached its target: nothing moves until the state
    // changes, so a view need not draw again.
    bool settled() const;

    // Picking and gestures.

    // Makes a disk the selected one (clamped; never the aside disk's own slot).
    void select(int index);
    // Takes the disk at `index` out of the case.
    void pickUp(int index);
    // Turns the disk in hand by a pointer movement in points, y downward.
    void turnHeld(float dx, float dy);
    // Turns the disk in hand over.
    void flipHeld();
    // Whether the point is on the held disk's shutter; if so, starts holding it.
    bool grabShutter(float x, float y);
    // Slides the held shutter by a horizontal pointer movement in points.
    void slideShutter(float dx, float viewHeight);
    // A click that is not on the disk in hand.
    void tap(float x, float y);
    // The index of the disk under the point.
    std::optional<int> diskAt(float x, float y) const;
    bool touchesHeld(float x, float y) const;
    bool touchesHeldLabel(float x, float y) const;
    // Parks the disk in hand aside.
    void setAside();
    // Whether the point is on the aside disk.
    bool grabAside(float x, float y) const;
    // Where the pointer ray meets the level plane y = `level` (millimetres); absent when the
    // ray does not point down.
    std::optional<scene::Vec3> pointOnLevel(float level, float x, float y) const;
    // Drops the aside disk into the case at the selection, when the point is over the case.
    void dropAside(float x, float y);
    // The part of the view, normalised as the gestures' points are, that a disk resting parked
    // at the view point (x, y) covers.
    struct Area {
        float left, top, right, bottom;
    };
    Area parkedArea(float x, float y) const;

    // Colours and materials.

    // The desk's colour, 0xRRGGBB (the top byte is ignored).
    void setDeskColor(std::uint32_t rgb);
    // Colours a disk clone's "Shell" and, darker, its "Mark".
    static void tint(scene::Entity& entity, CaddyDisk::Shell shell);
    // Puts the disk's label texture on the clone's "Label"; without a texture (or without a
    // label mesh) the label keeps the model's own surface. The texture comes from CaddyTextures.
    static void applyLabel(scene::Entity& clone, const CaddyDisk& disk);
    // The light from the upper right front; with a shadow in the caddy, without in portraits.
    static std::shared_ptr<scene::Entity> makeLight(bool shadow);
    // Gives the room's light (carried by `source`) to every mesh of the subtree.
    static void receiveLight(scene::Entity& entity, const std::shared_ptr<scene::Entity>& source);

  private:
    struct Ray {
        scene::Vec3 origin, direction;
    };
    // What a frame of the animation reads once for every disk.
    struct Frame {
        scene::Vec3 camera; // millimetres
        scene::Vec3 parkSpot;
        scene::Quat asideOrientation;
        std::optional<int> asideAt;
    };
    // Where the animation carries one disk.
    struct Target {
        bool enabled = true;
        scene::Quat orientation;
        bool small = false;               // parked or aside: drawn at 0.45
        std::optional<scene::Vec3> basis; // where its centre goes, when out of the case
        scene::Vec3 position;             // its slot, when in the case
        scene::Vec3 scale() const;
        scene::Vec3 positionFor(const scene::Transform& now) const;
    };

    Pose place(int index, std::optional<int> asideAt) const;
    // How many slots the disk at `index` stands behind the selection (negative: in front),
    // the aside disk left out of the counting.
    int offset(int index, std::optional<int> asideAt) const;
    Frame frame() const;
    // Gives the item the disk's label pixels and, when they make one, their texture.
    static void showLabel(Item& item, const CaddyDisk& disk);
    // Shows the label of a disk that comes into view; lets the texture of one that went
    // beyond the margin go, to be made again when it comes back.
    void keepLabel(int index, Item& item, bool shown, std::optional<int> asideAt) const;
    Target target(int index, const Frame& frame) const;

    Ray ray(float x, float y) const;
    std::optional<float> hits(const Item& item, const Ray& ray) const;
    std::optional<float> hitsBox(const scene::Entity& entity, const Box& box, const Ray& ray) const;
    std::optional<int> nearestShown(const Ray& ray) const;
    const Item* itemOf(const std::optional<std::string>& id) const;
    const Item* heldItem() const;
    std::optional<int> asideIndex() const;
    std::optional<int> indexOf(const std::string& id) const;
    scene::Vec3 cameraPosition() const; // millimetres
    scene::Quat cameraOrientation() const;
    scene::Vec3 parkSpot() const;
    scene::Vec3 parkSpot(float x, float y) const;
    // Whether the point is over the case: its floor inside the walls, or its opening.
    bool overCase(float x, float y) const;
    void unpark();
};

} // namespace vantrelle
