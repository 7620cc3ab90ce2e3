/*
 * Dresses a loaded case model with materials and collects the boxes that close its lid. The
 * constructor scales the model, finds its tray, lid and lock by name, builds a table of materials
 * by mesh name and lets dress walk each of the three branches. The lid's panels get their glassy
 * material last, and their bounds, with those of the lock, go into closers. slabHit is the ray
 * test that fits such boxes.
 */
#include "app/Caddy/CaddyCase.h"

#include <cmath>
#include <map>

#include "app/Caddy/CaddyModel.h"
#include "platform/scene/Material.h"

namespace vantrelle {

using scene::Color;
using scene::Entity;
using scene::Material;

std::optional<float> slabHit(scene::Vec3 origin, scene::Vec3 direction, scene::Vec3 lo,
                             scene::Vec3 hi) {
    float tmin = -INFINITY, tmax = INFINITY;
    for (int i = 0; i < 3; ++i) {
        // An empty box (as the bounds of an entity without meshes) would otherwise give
        // tmin = −∞ and tmax = +∞ and catch every ray.
        if (!(lo[i] <= hi[i])) return std::nullopt;
        // A ray that is not a number (a pointer over a view of no size) passes every
        // comparison below as if inside: it hits nothing.
        if (std::isnan(origin[i]) || std::isnan(direction[i])) return std::nullopt;
        // A parallel ray never crosses this axis's two planes and dividing by its direction would
        // give huge or undefined distances, so only the origin's place between the planes decides.
        if (std::fabs(direction[i]) < 1e-9f) {
            if (origin[i] < lo[i] || origin[i] > hi[i]) return std::nullopt;
            continue;
        }
        // For a box from 0 to 10, an origin of −5 and a direction of 1 these are 5 and 15. A
        // negative direction swaps near and far, which fmin and fmax below sort out.
        const float t1 = (lo[i] - origin[i]) / direction[i],
                    t2 = (hi[i] - origin[i]) / direction[i];
        tmin = std::fmax(tmin, std::fmin(t1, t2));
        tmax = std::fmin(tmax, std::fmax(t1, t2));
    }
    // The box is hit when the ray enters its last axis before leaving its first. A negative tmax
    // puts the whole box behind the origin; a negative tmin means the origin is inside, giving 0.
    if (tmax >= tmin && tmax >= 0) return std::fmax(tmin, 0.0f);
    return std::nullopt;
}

namespace {

using Materials = std::map<std::string, std::shared_ptr<const Material>>;

// The empty entity is not added to the model; it only lets the callers dereference the result
// without a null check.
std::shared_ptr<Entity> findOrEmpty(Entity& model, const char* name) {
    auto found = model.findFirst(name);
    return found ? found : Entity::make();
}

std::shared_ptr<const scene::Texture> decalTexture(const char* name) {
    const auto image = CaddyModel::picture(name);
    return image ? scene::Texture::fromImage(*image) : nullptr;
}

// A mesh takes its own name's material, else the one its branch passes down; what an
// entity matches by name is not passed to its children.
void dress(Entity& e, const std::shared_ptr<const Material>& inherited, const Materials& byName) {
    if (e.model) {
        const auto own = byName.find(e.name);
        const auto& material = own != byName.end() ? own->second : inherited;
        if (material) e.model->materials = {material};
    }
    for (const auto& child : e.children()) dress(*child, inherited, byName);
}

} // namespace

CaddyCase::CaddyCase(std::shared_ptr<Entity> model) {
    group = Entity::make("Case");
    model->transform.scale = {1000, 1000, 1000};
    group->addChild(model);
    tray = findOrEmpty(*model, "Tray");
    lid = findOrEmpty(*model, "Lid");
    lock = findOrEmpty(*model, "Lock");

    const auto trayMaterial = Material::physical(Color::rgb8(230, 220, 192), 0.72f, 0);
    // Copied, because the transparency fields are set after the material is made.
    auto lidMaterial =
        std::make_shared<Material>(*Material::physical(Color::rgb8(84, 70, 58), 0.18f, 0));
    lidMaterial->transparent = true;
    lidMaterial->opacity = 0.46f;
    lidMaterial->twoSided = true;
    const auto chrome = Material::physical(Color::rgb8(196, 199, 204), 0.32f, 1);
    const auto brass = Material::physical(Color::rgb8(201, 165, 78), 0.34f, 1);

    Materials byName = {{"Backing", Material::physical(Color::rgb8(217, 207, 182), 0.9f, 0)}};
    for (const char* name : {"Collar", "Barrel", "Ring"}) byName[name] = chrome;
    for (const char* name : {"KeyNeck", "KeyBow", "SpareBow", "SpareBlade"}) byName[name] = brass;
    // Without its picture a decal gets no entry, so its mesh falls back to the inherited material.
    if (auto texture = decalTexture("case-sticker"))
        byName["Sticker"] = Material::physical({1, 1, 1}, 0.85f, 0, texture);
    if (auto texture = decalTexture("case-print")) {
        auto print = std::make_shared<Material>(*Material::unlit({1, 1, 1}, texture));
        print->transparent = true;
        print->opacity = 0.85f;
        byName["Print"] = print;
    }

    dress(*tray, trayMaterial, byName);
    dress(*lock, chrome, byName);
    // With nothing to inherit, only meshes named in the table change here; the others keep the
    // materials they were loaded with.
    dress(*lid, nullptr, byName);

    for (const char* name : {"LidTop", "LidSlope", "LidFront", "LidBack", "LidLeft", "LidRight"}) {
        const auto panel = lid->findFirst(name);
        if (!panel || !panel->model || !panel->model->mesh) continue;
        const scene::Bounds box = panel->meshBounds();
        panel->model->materials = {lidMaterial};
        closers.push_back({panel, box.min, box.max});
    }
    // Measured in the lock's own frame, as HitBox asks. A missing lock still adds an entry, whose
    // empty box slabHit rejects.
    const scene::Bounds lockBox = lock->visualBounds(lock.get());
    closers.push_back({lock, lockBox.min, lockBox.max});
}

} // namespace vantrelle
