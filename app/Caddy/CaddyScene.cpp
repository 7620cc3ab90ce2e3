/*
 * Keeps one Item per disk id and moves it towards where it belongs: in the row, in hand, or parked
 * aside. setDisks, setLid and the other setters change only the wanted state, apart from snapping
 * and new arrivals; step works out each disk's target from it and eases the transforms there, and
 * settled compares against the same targets. Disks live under a space in millimetres, while the
 * camera hangs under the root in metres. Host callbacks run after the state they report has
 * changed.
 */
#include "app/Caddy/CaddyScene.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "app/Caddy/CaddyTextures.h"

namespace vantrelle {

using scene::Color;
using scene::Entity;
using scene::Material;
using scene::Quat;
using scene::Vec3;

namespace {

std::shared_ptr<const Material> deskMaterial(Color c) {
    return Material::physical(c, 1, 0);
}

// A square 2400 mm wide, 4 mm below the origin. The triangles run counter-clockwise seen from
// above, in agreement with the upward normals.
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

std::shared_ptr<const Material> labelMaterial(std::shared_ptr<const scene::Texture> texture) {
    return Material::physical({1, 1, 1}, 0.9f, 0, std::move(texture));
}

constexpr Vec3 xAxis{1, 0, 0}, yAxis{0, 1, 0};
// Radians: 12° leaning back, 66° tipped forward, and a lid opened by 105°.
constexpr float behindTilt = -0.20943952f, frontTilt = 1.1519172f, lidOpened = 1.8325957f;
constexpr float behindSpacing = 7, frontSpacing = 8.2f;
constexpr int shownBehind = 12, shownInFront = 5;
constexpr float raised = 10, arrivalHeight = 60, heldFraction = 0.36f, smallScale = 0.45f;
constexpr float centreHeight = 47;
// Rates per second of an exponential approach: at 60 frames a second an item covers 1 −
// e^(−11/60), about 17 % of its remaining way, in each frame.
constexpr float itemRate = 11, lidRate = 5, shutterRate = 16, longestFrame = 0.05f;
// Beyond this a frame did not take long: the program was stopped or the machine slept.
constexpr float longestCatchUp = 1;
// The single-precision value of 1 ÷ 0.001: the clone's metres become the space's millimetres.
constexpr float cloneScale = 999.99994f;

// How close an animated value must be to its target to count as there: far below what a
// pixel shows at the caddy's scale.
constexpr float closeMillimetres = 0.01f, closeScale = 1e-4f, closeRadians = 1e-3f;

// A coordinate that is not a number fails these comparisons, so it never counts as near.
bool near(Vec3 a, Vec3 b, float within) {
    return std::fabs(a.x - b.x) <= within && std::fabs(a.y - b.y) <= within &&
           std::fabs(a.z - b.z) <= within;
}

bool near(Quat a, Quat b) {
    // |a·b| = cos(half the angle between the rotations).
    return std::fabs(a.dot(b)) >= std::cos(closeRadians / 2);
}

} // namespace

// The group carries the animated pose, while the clone inside keeps its own scale and offset. The
// label's first materials are kept so that keepLabel can restore them.
CaddyScene::Item::Item(std::shared_ptr<Entity> clone, const std::string& id)
    : group(Entity::make(id)) {
    group->addChild(clone);
    if (auto found = clone->findFirst("Label"); found && found->model) {
        label = found;
        blankLabel = found->model->materials;
    }
    shutter = clone->findFirst("Shutter");
    if (shutter) shutterHome = shutter->transform.translation;
}

CaddyScene::CaddyScene(std::shared_ptr<Entity> diskModel, std::shared_ptr<Entity> caseModel,
                       std::shared_ptr<const scene::Environment> environment)
    : root(Entity::make("Caddy")), space(Entity::make("Millimetres")),
      camera(Entity::make("Camera")), box(std::move(caseModel)), model(std::move(diskModel)) {
    space->transform.scale = {0.001f, 0.001f, 0.001f};
    root->addChild(space);
    space->addChild(box.group);
    camera->camera = scene::PerspectiveCamera{30, 0.01f, 4};
    root->addChild(camera);
    // Places the camera for the initial aspect, so that it has a pose before the view reports a
    // size.
    setAspect(aspect);
    root->addChild(makeLight(true));
    if (environment)
        root->imageBasedLight = scene::ImageBasedLight{environment, environmentExponent};
    space->addChild(makeDesk());
    // Runs after the case and the desk are attached, because it only reaches entities already in
    // the tree; disks are handled as setDisks adds them.
    if (environment) receiveLight(*root, root);
}

void CaddyScene::setAspect(float a) {
    aspect = std::isnan(a) ? 0.1f : std::max(a, 0.1f);
    // A view narrower than 1.05 times its height moves the camera back by 12 %, from an offset of
    // (−170, 230, 375) to (−190.4, 257.6, 420) millimetres.
    const float k = aspect < 1.05f ? 1.12f : 1;
    const Vec3 from = look + Vec3{-170, 230, 375} * k;
    camera->look(look * 0.001f, from * 0.001f, yAxis);
}

CaddyScene::Pose CaddyScene::place(int index) const {
    return place(index, asideIndex());
}

// The signed distance from the selection, positive towards the back. With disk 1 aside and 3
// selected, disk 4 gives 3 − 2 = 1 and disk 2 gives 1 − 2 = −1. If the selected disk itself is
// aside, the one after it gets 0 and stands in its place.
int CaddyScene::offset(int index, std::optional<int> asideAt) const {
    // The aside disk leaves no gap: the disks after it close up.
    const int i = asideAt && *asideAt < index ? index - 1 : index;
    const int s = asideAt && *asideAt < selection ? selection - 1 : selection;
    return i - s;
}

CaddyScene::Pose CaddyScene::place(int index, std::optional<int> asideAt) const {
    const int s = asideAt && *asideAt < selection ? selection - 1 : selection;
    const int d = offset(index, asideAt);
    if (d == 0) return {0, lidOpen ? raised : 0, 0, true};
    // The third disk behind leans back at z = −21.
    if (d > 0) return {behindTilt, 0, -behindSpacing * float(d), d <= shownBehind};
    // The frontmost shown disk lies at rest and the others stack up behind it. With 7 disks before
    // the selection, the one at distance 5 lies at rest and the one at distance 2 at rest − 8.2 ×
    // 3. Disks further off than 5 share the front place, hidden.
    const int n = -d;
    return {frontTilt, 0,
            rest - frontSpacing * float(std::min(s, shownInFront) - std::min(n, shownInFront)),
            n <= shownInFront};
}

void CaddyScene::setDisks(std::vector<CaddyDisk> list, bool snap, std::optional<int> given) {
    disks = std::move(list);
    const int count = int(disks.size());
    // A given selection counts only together with snap; otherwise the scene keeps its own.
    if (snap && given) selection = count == 0 ? 0 : std::clamp(*given, 0, count - 1);

    std::unordered_set<std::string> ids;
    for (const CaddyDisk& disk : disks) ids.insert(disk.id);
    // The hand is emptied before the host hears of it, so a callback that asks the scene finds the
    // disk gone.
    if (held && !ids.contains(held->id)) {
        held.reset();
        onPutBack();
    }
    if (aside && !ids.contains(*aside)) {
        aside.reset();
        carried.reset();
        onAsideChange(false);
    }
    // Items of disks that remain are kept with their current transforms, so a reordered list makes
    // them glide to their new places.
    std::erase_if(items, [&](const auto& entry) {
        if (ids.contains(entry.first)) return false;
        entry.second->group->removeFromParent();
        return true;
    });
    if (count == 0) return;
    // This also pulls a selection in the gap after the last disk back onto the last disk.
    if (selection >= count) {
        selection = count - 1;
        onSelect(count - 1);
    }

    const std::optional<int> asideAt = asideIndex();
    bool opened = false;
    for (int i = 0; i < count; ++i) {
        const CaddyDisk& disk = disks[std::size_t(i)];
        auto& slot = items[disk.id];
        if (!slot) {
            auto clone = model->clone();
            clone->transform.scale = {cloneScale, cloneScale, cloneScale};
            // Lifts the model by the height of its centre, so the group's origin lies at the
            // bottom edge and the disk tilts about that edge.
            clone->transform.translation = {0, centreHeight, 0};
            tint(*clone, disk.shell);
            slot = std::make_unique<Item>(clone, disk.id);
            space->addChild(slot->group);
            receiveLight(*slot->group, root);
            // A disk arriving while the caddy is shown opens the lid to show it. The call
            // waits until the list is taken in, so that the host finds the scene whole.
            if (!snap && !lidOpen) {
                lidOpen = true;
                opened = true;
            }
        }
        Item& item = *slot;
        // A label's texture takes a moment to make, and a caddy of hundreds of disks shows
        // a dozen or so: a hidden disk's label waits until the disk comes into view.
        // Labels are compared as buffers: reading a hidden disk's pixels would make them.
        item.labelDue = !item.pixels.sameAs(disk.labelPixels);
        // Without snap a disk already placed is left for step to move. A new disk starts 60 mm
        // above its slot even with snap.
        if (snap || !item.placed) {
            const Pose pose = place(i, asideAt);
            auto& t = item.group->transform;
            if (!item.placed) { // arrives leaning back above its slot and settles into it
                t.rotation = Quat::axisAngle(xAxis, behindTilt);
                t.translation = {0, pose.y + arrivalHeight, pose.z};
            } else {
                t.rotation = Quat::axisAngle(xAxis, pose.rx);
                t.translation = {0, pose.y, pose.z};
            }
            item.placed = true;
        }
    }
    // A second pass, once every disk has its item and pose, decides which labels are needed now.
    const Frame f = frame();
    for (int i = 0; i < count; ++i)
        keepLabel(i, *items[disks[std::size_t(i)].id], target(i, f).enabled, f.asideAt);
    if (opened) onLidChange(true);
}

// The pixels are recorded even if no texture comes of them, so a label that cannot be drawn is not
// tried again each frame; the mesh then keeps the material it had.
void CaddyScene::showLabel(Item& item, const CaddyDisk& disk) {
    item.pixels = disk.labelPixels;
    item.labelDue = false;
    if (item.label)
        if (auto texture = CaddyTextures::shared().texture(disk))
            item.label->model->materials = {labelMaterial(std::move(texture))};
}

void CaddyScene::keepLabel(int index, Item& item, bool shown, std::optional<int> asideAt) const {
    const CaddyDisk& disk = disks[std::size_t(index)];
    if (shown) {
        if (item.labelDue) showLabel(item, disk);
        return;
    }
    if (item.pixels.sameAs({})) return; // no label shown (the usual case far from view)
    // A label is given up only labelMargin places beyond the shown range, so flipping back and
    // forth across its edge does not make the same texture again and again.
    const int d = offset(index, asideAt);
    if (d <= shownBehind + labelMargin && -d <= shownInFront + labelMargin) return;
    if (item.label) item.label->model->materials = item.blankLabel;
    item.pixels = {};
    // Marks the label as due again, so it returns when the disk next comes into view.
    item.labelDue = !item.pixels.sameAs(disk.labelPixels);
}

void CaddyScene::setLid(bool open) {
    // A closing lid first takes the disk out of the hand, so the host hears onPutBack before
    // onLidChange. A disk parked aside stays there.
    if (!open && held) {
        held.reset();
        onPutBack();
    }
    if (open != lidOpen) {
        lidOpen = open;
        onLidChange(open);
    }
}

// The camera hangs straight under the root, so its own transform is its pose relative to it.
Vec3 CaddyScene::cameraPosition() const {
    return camera->transform.translation * (1 / 0.001f);
}

Quat CaddyScene::cameraOrientation() const {
    return camera->transform.rotation;
}

// Gathers what is the same for all disks, so that one pass works it out once and judges each disk
// by the same values.
CaddyScene::Frame CaddyScene::frame() const {
    Frame f;
    f.camera = cameraPosition();
    f.parkSpot = parkSpot();
    f.asideOrientation =
        cameraOrientation() * Quat::axisAngle(xAxis, -0.12f) * Quat::axisAngle(yAxis, -0.30f);
    f.asideAt = asideIndex();
    return f;
}

// Being aside outranks being in hand, and both outrank the slot in the row. Either one keeps a
// disk visible that its slot would hide.
CaddyScene::Target CaddyScene::target(int index, const Frame& f) const {
    const Pose pose = place(index, f.asideAt);
    const std::string& id = disks[std::size_t(index)].id;
    const bool isHeld = held && held->id == id, isAside = aside && *aside == id;
    Target t;
    t.enabled = pose.show || isHeld || isAside;
    if (isAside) {
        t.small = true;
        t.basis = carried ? *carried : f.parkSpot;
        t.orientation = isHeld ? held->orientation : f.asideOrientation;
    } else if (isHeld) {
        t.small = parking;
        // The held disk floats 36 % of the way from the point looked at to the camera, which keeps
        // its share of the picture when setAspect moves the camera back.
        t.basis = parking ? f.parkSpot : look + (f.camera - look) * heldFraction;
        t.orientation = held->orientation;
    } else {
        t.orientation = Quat::axisAngle(xAxis, pose.rx);
        t.position = {0, pose.y, pose.z};
    }
    return t;
}

Vec3 CaddyScene::Target::scale() const {
    const float s = small ? smallScale : 1;
    return {s, s, s};
}

// The offset follows the present rotation, so a turning disk spins about its centre. For a small
// target it also follows the present scale, ending at 47 × 0.45 = 21.15 mm.
Vec3 CaddyScene::Target::positionFor(const scene::Transform& now) const {
    if (!basis) return position;
    // The disk's centre, not its bottom edge, lands on the basis.
    return *basis - now.rotation.rotate({0, centreHeight * (small ? now.scale.y : 1), 0});
}

void CaddyScene::step(float dt) {
    const float t = std::isnan(dt) ? 0 : std::clamp(dt, 0.0f, longestFrame);
    // The exponential form makes the result independent of the frame rate: for a fixed goal two
    // half steps cover the same way as one whole step. Reduced motion uses a factor of 1 and so
    // jumps straight to the goal.
    const float kItem = reduceMotion ? 1 : 1 - std::exp(-itemRate * t);
    const float kLid = reduceMotion ? 1 : 1 - std::exp(-lidRate * t);
    const float decay = reduceMotion ? 0 : std::exp(-shutterRate * t);

    lidAngle += ((lidOpen ? lidOpened : 0) - lidAngle) * kLid;
    box.lid->transform.rotation = Quat::axisAngle(xAxis, -lidAngle);
    // Left only after the lid has moved, as an empty caddy still opens and closes.
    if (disks.empty()) return;

    const Frame f = frame();
    for (int i = 0; i < int(disks.size()); ++i) {
        const auto found = items.find(disks[std::size_t(i)].id);
        if (found == items.end()) continue;
        Item& item = *found->second;
        const Target goal = target(i, f);
        auto& tr = item.group->transform;
        item.group->enabled = goal.enabled;
        keepLabel(i, item, goal.enabled, f.asideAt);
        // Rotation and scale go before translation, because positionFor reads both from the
        // transform being updated.
        tr.rotation = Quat::slerp(tr.rotation, goal.orientation, kItem);
        tr.scale = tr.scale + (goal.scale() - tr.scale) * kItem;
        tr.translation = tr.translation + (goal.positionFor(tr) - tr.translation) * kItem;

        const bool isHeld = held && held->id == found->first;
        // A shutter under the pointer follows it exactly; otherwise it springs back, and the held
        // state copies its opening so that the two agree.
        if (isHeld && held->holdingShutter) {
            item.shutterOpen = held->shutter;
        } else {
            item.shutterOpen *= decay;
            if (isHeld) held->shutter = item.shutterOpen;
        }
        // The opening is in millimetres, but the shutter sits inside the clone, whose own units
        // are metres.
        if (item.shutter)
            item.shutter->transform.translation =
                item.shutterHome + Vec3{item.shutterOpen * 0.001f, 0, 0};
    }
}

// Splits a long frame to stay within step's cap: 0.12 s becomes three steps of 0.04 s. Anything
// above 1 s counts as 1 s, so at most 20 steps run.
void CaddyScene::advance(float seconds) {
    const float total = std::isnan(seconds) ? 0 : std::clamp(seconds, 0.0f, longestCatchUp);
    // Equal steps, as few as the cap allows (a hair over a multiple of it adds none).
    const int count = std::max(1, int(std::ceil(total / longestFrame - 1e-4f)));
    for (int i = 0; i < count; ++i) step(total / float(count));
}

// Has to test what step animates, against the same targets; a value animated there but left out
// here could stop short of its goal if stepping ends on this answer.
bool CaddyScene::settled() const {
    if (std::fabs((lidOpen ? lidOpened : 0) - lidAngle) > closeRadians) return false;
    if (disks.empty()) return true;
    const Frame f = frame();
    for (int i = 0; i < int(disks.size()); ++i) {
        const auto found = items.find(disks[std::size_t(i)].id);
        if (found == items.end()) continue;
        const Item& item = *found->second;
        const Target goal = target(i, f);
        const auto& tr = item.group->transform;
        if (item.group->enabled != goal.enabled || !near(tr.rotation, goal.orientation) ||
            !near(tr.scale, goal.scale(), closeScale) ||
            !near(tr.translation, goal.positionFor(tr), closeMillimetres))
            return false;
        const bool holding = held && held->id == found->first && held->holdingShutter;
        // A shutter held open by the pointer is at its goal; one let go has to reach 0.
        const float shutter = holding ? held->shutter : 0;
        if (std::fabs(item.shutterOpen - shutter) > closeMillimetres) return false;
    }
    return true;
}

// Takes 0xRRGGBB: 0xd8d2c4 is 216, 210, 196, the colour makeDesk starts with.
void CaddyScene::setDeskColor(std::uint32_t rgb) {
    const auto desk = space->findFirst("Desk");
    if (!desk || !desk->model) return;
    desk->model->materials = {deskMaterial(
        Color::rgb8(int((rgb >> 16) & 0xff), int((rgb >> 8) & 0xff), int(rgb & 0xff)))};
}

// The mark gets the shell's colour at 55 %, so it stays visible on it. Parts that the model lacks
// are skipped.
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

// Works on a bare clone without an Item and so leaves no record of what is shown. Without a
// texture the label keeps its own material.
void CaddyScene::applyLabel(Entity& clone, const CaddyDisk& disk) {
    const auto label = clone.findFirst("Label");
    if (!label || !label->model) return;
    if (auto texture = CaddyTextures::shared().texture(disk))
        label->model->materials = {labelMaterial(std::move(texture))};
}

std::shared_ptr<Entity> CaddyScene::makeLight(bool shadow) {
    auto light = Entity::make("Light");
    light->directionalLight = scene::DirectionalLight{2600, shadow, 1.2f, 1};
    // The light shines from this point towards the origin; being directional, only the direction
    // between the two matters.
    light->look({0, 0, 0}, {0.11f, 0.33f, 0.28f}, {0, 1, 0});
    return light;
}

// Only entities with a model are given the source, but the walk goes on through those without one
// to reach the meshes below.
void CaddyScene::receiveLight(Entity& entity, const std::shared_ptr<Entity>& source) {
    if (entity.model) entity.lightSource = source;
    for (const auto& child : entity.children()) receiveLight(*child, source);
}

} // namespace vantrelle
