// The gestures of the caddy's scene: a view point becomes a ray from the camera, tested
// against boxes in the frames of the disks and of the case.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/Caddy/CaddyScene.h"

namespace vantrelle {

using scene::Entity;
using scene::Mat4;
using scene::Quat;
using scene::Vec3;

namespace {

constexpr Vec3 xAxis{1, 0, 0}, yAxis{0, 1, 0};
constexpr float halfFieldOfView = 0.26794916f; // tan 15°
constexpr float turnRate = 0.011f;             // radians per point
// The shutter's limit is in millimetres; edgeOn is the cosine below which a slide is ignored;
// heldDepth is the share of the camera-to-look distance at which pointer points are converted to
// millimetres.
constexpr float shutterTravel = 13.1f, edgeOn = 0.2f, heldDepth = 0.64f;
constexpr float parkDistance = 0.55f, downward = -0.0001f;
constexpr float dropLevel = 32, dropHalfWidth = 53, dropBack = -115, dropFront = 136;
// The height of the case's walls: a pointer over the opening there is over the case, also
// where it points at a wall's inner face above the drop level.
constexpr float rimLevel = 44;

// An entity's transform relative to `space`, from the transforms on the way up, so that no
// inverse of the millimetre scale enters it. An entity outside `space` keeps its own chain.
Mat4 relativeTo(const Entity& entity, const Entity* space) {
    Mat4 m = entity.transform.matrix();
    // Each parent's matrix goes on the left, so a point passes through the entity's own transform
    // first and the outermost one last.
    for (const Entity* p = entity.parent(); p && p != space; p = p->parent())
        m = p->transform.matrix() * m;
    return m;
}

} // namespace

CaddyScene::Ray CaddyScene::ray(float x, float y) const {
    // The view's centre (0.5, 0.5) gives (0, 0, -1), straight ahead. At aspect 1.6 the right edge
    // gives x = 0.268 * 1.6, about 0.43, before normalising. y is flipped because view points grow
    // downward.
    const Vec3 v = scene::normalize(
        {(2 * x - 1) * halfFieldOfView * aspect, (1 - 2 * y) * halfFieldOfView, -1});
    return {cameraPosition(), cameraOrientation().rotate(v)};
}

std::optional<float> CaddyScene::hitsBox(const Entity& entity, const Box& area,
                                         const Ray& r) const {
    // A singular transform (a disk scaled to nothing) has no frame to test in.
    const auto inverse = relativeTo(entity, space.get()).inverted();
    if (!inverse) return std::nullopt;
    return slabHit(inverse->point(r.origin), inverse->direction(r.direction), area.min, area.max);
}

std::optional<float> CaddyScene::hits(const Item& item, const Ray& r) const {
    return hitsBox(*item.group, diskBox, r);
}

const CaddyScene::Item* CaddyScene::itemOf(const std::optional<std::string>& id) const {
    if (!id) return nullptr;
    const auto found = items.find(*id);
    return found == items.end() ? nullptr : found->second.get();
}

const CaddyScene::Item* CaddyScene::heldItem() const {
    return held ? itemOf(held->id) : nullptr;
}

std::optional<int> CaddyScene::indexOf(const std::string& id) const {
    for (std::size_t i = 0; i < disks.size(); ++i)
        if (disks[i].id == id) return int(i);
    return std::nullopt;
}

// Empty when nothing is aside, and also when the aside id is no longer in the list, so a set
// `aside` does not guarantee an index.
std::optional<int> CaddyScene::asideIndex() const {
    return aside ? indexOf(*aside) : std::nullopt;
}

// The aside disk is skipped because it is drawn outside the case; callers that want it test it
// separately. Disabled items cannot be hit.
std::optional<int> CaddyScene::nearestShown(const Ray& r) const {
    std::optional<int> best;
    float bestDistance = 0;
    for (std::size_t i = 0; i < disks.size(); ++i) {
        if (aside && disks[i].id == *aside) continue;
        const auto found = items.find(disks[i].id);
        if (found == items.end() || !found->second->group->enabled) continue;
        const auto distance = hits(*found->second, r);
        // Strictly nearer only: at equal distances the earlier disk stays the best.
        if (distance && (!best || *distance < bestDistance)) {
            best = int(i);
            bestDistance = *distance;
        }
    }
    return best;
}

Vec3 CaddyScene::parkSpot() const {
    return parkSpot(parkX, parkY);
}

Vec3 CaddyScene::parkSpot(float x, float y) const {
    const Ray r = ray(x, y);
    // The spot lies on the view ray at 0.55 of the camera-to-look distance, so it scales with the
    // framing and stays under the same view point.
    return r.origin + r.direction * (parkDistance * scene::length(look - r.origin));
}

bool CaddyScene::overCase(float x, float y) const {
    for (const float level : {dropLevel, rimLevel}) {
        const auto p = pointOnLevel(level, x, y);
        if (p && std::fabs(p->x) <= dropHalfWidth && p->z >= dropBack && p->z <= dropFront)
            return true;
    }
    return false;
}

CaddyScene::Area CaddyScene::parkedArea(float x, float y) const {
    // The pose `step` gives a parked disk at rest there.
    Target parked;
    parked.small = true;
    parked.basis = parkSpot(x, y);
    parked.orientation = frame().asideOrientation;
    scene::Transform pose;
    pose.rotation = parked.orientation;
    pose.scale = parked.scale();
    // Rotation and scale must be set before this call: the basis says where the disk's centre
    // goes, while the translation places the group's origin, the middle of the bottom edge.
    pose.translation = parked.positionFor(pose);
    const Mat4 toSpace = pose.matrix();
    const Quat toCamera = cameraOrientation().conjugate();
    const Vec3 eye = cameraPosition();
    // Starts inside out, so the first corner replaces all four sides.
    Area area{1e9f, 1e9f, -1e9f, -1e9f};
    // The three low bits of i choose min or max on x, y and z: i = 5 takes max x, min y, max z.
    for (int i = 0; i < 8; ++i) {
        const Vec3 corner = toSpace.point({i & 1 ? diskBox.max.x : diskBox.min.x,
                                           i & 2 ? diskBox.max.y : diskBox.min.y,
                                           i & 4 ? diskBox.max.z : diskBox.min.z});
        const Vec3 c = toCamera.rotate(corner - eye);
        // Undoes the mapping in `ray`: a corner on the camera's axis has c.x = 0 and lands at u =
        // 0.5. The result may lie outside 0 to 1 when the disk overhangs the view.
        const float u = (c.x / (-c.z * halfFieldOfView * aspect) + 1) / 2;
        const float v = (1 - c.y / (-c.z * halfFieldOfView)) / 2;
        area = {std::min(area.left, u), std::min(area.top, v), std::max(area.right, u),
                std::max(area.bottom, v)};
    }
    return area;
}

void CaddyScene::select(int index) {
    if (disks.empty()) return;
    const int count = int(disks.size());
    // While a disk is aside the gap after the last disk is one more place to stand.
    int i = std::clamp(index, 0, aside ? count : count - 1);
    // The aside disk's slot is stepped over in the direction of travel. With five disks and slot 3
    // aside, select(3) from 2 goes to 4, and from 4 goes to 2. With slot 4 aside, going on from 3
    // would leave the list, so it turns back to 3. A lone aside disk leaves no slot, and nothing
    // changes.
    if (aside && asideIndex() == i) {
        const int e = selection < i ? 1 : -1;
        int next = i + e;
        if (next < 0 || next >= count) next = i - e;
        if (next < 0 || next >= count) return;
        i = next;
    }
    // The disk in hand goes back even when the selection stays the same.
    if (held) {
        held.reset();
        onPutBack();
    }
    if (!lidOpen) {
        lidOpen = true;
        onLidChange(true);
    }
    if (i != selection) {
        selection = i;
        onSelect(i);
    }
}

void CaddyScene::pickUp(int index) {
    if (index < 0 || index >= int(disks.size())) return;
    // Unparking comes first, or `select` would step over the aside disk's slot when that very disk
    // is picked up. `select` then puts back any disk in hand, so `held` must be assigned after it.
    unpark();
    select(index);
    // A callback may have changed the list under us.
    if (index >= int(disks.size())) return;
    held =
        Held{disks[std::size_t(index)].id,
             cameraOrientation() * Quat::axisAngle(xAxis, -0.12f) * Quat::axisAngle(yAxis, 0.35f),
             0, false};
    onPickUp(index);
}

void CaddyScene::unpark() {
    if (!aside) return;
    aside.reset();
    carried.reset();
    // The place after the last disk exists only while one is aside: with five disks, selection 5
    // becomes 4. The disk list is untouched, so the disk returns to its old slot.
    const int count = int(disks.size());
    if (count > 0 && selection >= count) {
        selection = count - 1;
        onSelect(count - 1);
    }
    onAsideChange(false);
}

void CaddyScene::turnHeld(float dx, float dy) {
    // A movement that is not a number would leave the disk with no orientation at all.
    if (!held || !std::isfinite(dx) || !std::isfinite(dy)) return;
    // The axes are the camera's and multiply from the left, so a drag turns the disk as seen on
    // screen, however it is already turned. 100 points give 1.1 radians.
    const Quat c = cameraOrientation();
    const Vec3 up = c.rotate(yAxis), right = c.rotate(xAxis);
    // Normalised so that many small turns do not let the length drift.
    held->orientation = (Quat::axisAngle(right, turnRate * dy) *
                         Quat::axisAngle(up, turnRate * dx) * held->orientation)
                            .normalized();
}

// Multiplying on the right turns the disk about its own upright axis, not the camera's.
void CaddyScene::flipHeld() {
    if (held)
        held->orientation = held->orientation * Quat::axisAngle(yAxis, std::numbers::pi_v<float>);
}

bool CaddyScene::grabShutter(float x, float y) {
    const Item* item = heldItem();
    if (!item || !hitsBox(*item->group, shutterArea, ray(x, y))) return false;
    held->holdingShutter = true;
    return true;
}

void CaddyScene::slideShutter(float dx, float viewHeight) {
    const Item* item = heldItem();
    if (!item || !held->holdingShutter || !(viewHeight > 0)) return;
    // Read from the group's current transform, the pose being drawn, which the animation may not
    // yet have brought to `held->orientation`.
    const Vec3 along = item->group->transform.rotation.rotate(xAxis);
    // The cosine between the disk's x axis and the screen's. It is negative when the disk shows
    // its other face, so dividing by it keeps the shutter moving with the pointer.
    const float k = scene::dot(along, cameraOrientation().rotate(xAxis));
    if (!(std::fabs(k) > edgeOn)) return; // the slide is seen nearly end-on
    const float distance = scene::length(look - cameraPosition());
    // Height of the view at the held disk's depth, divided by its points: at a distance of 1000 mm
    // and a height of 800 points, one point is about 0.43 mm.
    const float perPoint = heldDepth * distance * 2 * halfFieldOfView / viewHeight;
    float s = std::min(held->shutter + dx * perPoint / k, shutterTravel);
    // Written as a negation so that a value that is not a number also becomes 0 instead of staying
    // in the state.
    if (!(s >= 0)) s = 0;
    held->shutter = s;
}

void CaddyScene::tap(float x, float y) {
    // Each tap does one thing, and the order of the tests sets the priority: a closed lid takes
    // the tap wherever it lands, then the disk in hand, the disks in the case, the aside disk and
    // last the parts that close the lid.
    if (!lidOpen) {
        lidOpen = true;
        onLidChange(true);
        return;
    }
    const Ray r = ray(x, y);
    if (held) {
        const Item* item = heldItem();
        if (item && hits(*item, r)) {
            flipHeld();
        } else {
            held.reset();
            onPutBack();
        }
        return;
    }
    if (const auto index = nearestShown(r)) {
        pickUp(*index);
        return;
    }
    if (const Item* item = itemOf(aside); item && hits(*item, r)) {
        if (const auto index = asideIndex()) {
            pickUp(*index);
            return;
        }
    }
    for (const CaddyCase::HitBox& closer : box.closers)
        if (hitsBox(*closer.entity, {closer.min, closer.max}, r)) {
            setLid(false);
            return;
        }
}

std::optional<int> CaddyScene::diskAt(float x, float y) const {
    const Ray r = ray(x, y);
    // The disk in hand wins even where a disk in the case is nearer along the ray.
    if (const Item* item = heldItem(); item && hits(*item, r)) return indexOf(held->id);
    return nearestShown(r);
}

bool CaddyScene::touchesHeld(float x, float y) const {
    const Item* item = heldItem();
    return item && hits(*item, ray(x, y));
}

bool CaddyScene::touchesHeldLabel(float x, float y) const {
    const Item* item = heldItem();
    return item && hitsBox(*item->group, labelBox, ray(x, y));
}

bool CaddyScene::grabAside(float x, float y) const {
    const Item* item = itemOf(aside);
    return item && hits(*item, ray(x, y));
}

std::optional<Vec3> CaddyScene::pointOnLevel(float level, float x, float y) const {
    const Ray r = ray(x, y);
    // A level or rising ray has no usable crossing, and the threshold also keeps the division
    // below away from zero.
    if (!(r.direction.y < downward)) return std::nullopt;
    return r.origin + r.direction * ((level - r.origin.y) / r.direction.y);
}

void CaddyScene::setAside() {
    parking = false;
    if (!held) return;
    const auto index = indexOf(held->id);
    if (!index) return;
    // Copied before the reset, which destroys the string it comes from.
    std::string id = held->id;
    held.reset();
    onPutBack();
    aside = std::move(id);
    onAsideChange(true);
    const int count = int(disks.size());
    // The selection moves to the disk behind, or to the one in front when the last was set aside:
    // of five, index 4 gives 3. A lone disk has no neighbour, and the selection stays.
    const int next = *index + 1 < count ? *index + 1 : *index - 1;
    if (next >= 0 && next < count) {
        selection = next;
        onSelect(next);
    }
}

void CaddyScene::dropAside(float x, float y) {
    // Cleared even when the drop misses the case, so the disk stays aside but is no longer held at
    // the dragged point.
    carried.reset();
    if (!aside || !overCase(x, y)) return;

    std::vector<std::string> order;
    order.reserve(disks.size());
    for (const CaddyDisk& disk : disks)
        if (disk.id != *aside) order.push_back(disk.id);
    // The selection as counted without the aside disk.
    const auto asideAt = asideIndex();
    // With A B C D, B aside and D selected (3), the others are A C D and D counts as 2. B goes in
    // there, giving A C B D with B selected.
    const int s = asideAt && *asideAt < selection ? selection - 1 : selection;
    const int at = std::min(s, int(order.size()));
    order.insert(order.begin() + at, *aside);

    std::vector<CaddyDisk> reordered;
    reordered.reserve(order.size());
    for (const std::string& id : order)
        if (const auto index = indexOf(id)) reordered.push_back(disks[std::size_t(*index)]);
    // List, aside and selection are all updated before the first callback, so a callback sees the
    // finished order.
    disks = std::move(reordered);
    aside.reset();
    selection = at;
    onAsideChange(false);
    onReorder(order);
    onSelect(at);
}

} // namespace vantrelle
