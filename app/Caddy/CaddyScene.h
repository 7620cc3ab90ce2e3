#pragma once
#include <cstdint>
#include <memory>

#include "app/Caddy/CaddyCase.h"
#include "app/Caddy/CaddyDisk.h"
#include "platform/scene/Entity.h"

namespace vantrelle {

// The caddy's 3D scene: a root in metres holding the camera, the light and a millimetre
// space with the dressed case and the desk. Main thread only.
class CaddyScene {
  public:
    CaddyScene(std::shared_ptr<scene::Entity> model, std::shared_ptr<scene::Entity> caseModel,
               std::shared_ptr<const scene::Environment> environment);

    std::shared_ptr<scene::Entity> root;   // "Caddy", metres
    std::shared_ptr<scene::Entity> space;  // "Millimetres", scale 0.001
    std::shared_ptr<scene::Entity> camera; // perspective, 30° vertical, 0.01 to 4 m
    CaddyCase box;
    std::shared_ptr<scene::Entity> model; // the disk template, cloned for each disk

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
    // The environment's intensity exponent.
    static constexpr float environmentExponent = 0.4f;
};

} // namespace vantrelle
