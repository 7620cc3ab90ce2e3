#include "app/Caddy/CaddyScene.h"

#include "app/Caddy/CaddyTextures.h"

namespace vantrelle {

using scene::Color;
using scene::Entity;
using scene::Material;

namespace {

std::shared_ptr<const Material> deskMaterial(Color c) {
    return Material::physical(c, 1, 0);
}

std::shared_ptr<Entity> makeDesk() {
    const float half = 1200;
    const scene::Vec3 up{0, 1, 0};
    auto desk = Entity::make("Desk");
    desk->model = scene::ModelComponent{
        std::make_shared<scene::Mesh>(std::vector<scene::Vertex>{{{-half, 0, half}, up, {0, 0}},
                                                                 {{half, 0, half}, up, {1, 0}},
                                                                 {{half, 0, -half}, up, {1, 1}},
                                                                 {{-half, 0, -half}, up, {0, 1}}},
                                      std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}),
        {deskMaterial(Color::rgb8(216, 210, 196))}};
    desk->transform.translation = {0, -4, 0};
    return desk;
}

} // namespace

CaddyScene::CaddyScene(std::shared_ptr<Entity> diskModel, std::shared_ptr<Entity> caseModel,
                       std::shared_ptr<const scene::Environment> environment)
    : root(Entity::make("Caddy")), space(Entity::make("Millimetres")),
      camera(Entity::make("Camera")), box(std::move(caseModel)), model(std::move(diskModel)) {
    space->transform.scale = {0.001f, 0.001f, 0.001f};
    root->addChild(space);
    space->addChild(box.group);
    camera->camera = scene::PerspectiveCamera{30, 0.01f, 4};
    root->addChild(camera);
    root->addChild(makeLight(true));
    if (environment)
        root->imageBasedLight = scene::ImageBasedLight{environment, environmentExponent};
    space->addChild(makeDesk());
    if (environment) receiveLight(*root, root);
}

void CaddyScene::setDeskColor(std::uint32_t rgb) {
    const auto desk = space->findFirst("Desk");
    if (!desk || !desk->model) return;
    desk->model->materials = {deskMaterial(
        Color::rgb8(int((rgb >> 16) & 0xff), int((rgb >> 8) & 0xff), int(rgb & 0xff)))};
}

void CaddyScene::tint(Entity& entity, CaddyDisk::Shell shell) {
    const Color base = Color::rgb8(shell.red, shell.green, shell.blue);
    const struct {
        const char* name;
        Color color;
        float roughness;
    } parts[] = {{"Shell", base, 0.55f},
                 {"Mark", {base.r * 0.55f, base.g * 0.55f, base.b * 0.55f}, 0.7f}};
    for (const auto& part : parts) {
        const auto found = entity.findFirst(part.name);
        if (found && found->model)
            found->model->materials = {Material::physical(part.color, part.roughness, 0)};
    }
}

void CaddyScene::applyLabel(Entity& clone, const CaddyDisk& disk) {
    const auto label = clone.findFirst("Label");
    if (!label || !label->model) return;
    if (auto texture = CaddyTextures::shared().texture(disk))
        label->model->materials = {Material::physical({1, 1, 1}, 0.9f, 0, texture)};
}

std::shared_ptr<Entity> CaddyScene::makeLight(bool shadow) {
    auto light = Entity::make("Light");
    light->directionalLight = scene::DirectionalLight{2600, shadow, 1.2f, 1};
    light->look({0, 0, 0}, {0.11f, 0.33f, 0.28f}, {0, 1, 0});
    return light;
}

void CaddyScene::receiveLight(Entity& entity, const std::shared_ptr<Entity>& source) {
    if (entity.model) entity.lightSource = source;
    for (const auto& child : entity.children()) receiveLight(*child, source);
}

} // namespace vantrelle
