#pragma once
// A caddy scene on the real disk and case models, with disks of its own and a log of every
// callback the scene fires.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/Caddy/CaddyModel.h"
#include "app/Caddy/CaddyScene.h"

namespace vantrelle {

struct SceneFixture {
    explicit SceneFixture(int count = 0) : scene(diskModel(), caseModel()->clone(), nullptr) {
        for (int i = 0; i < count; ++i) disks.push_back(disk(std::string(1, char('A' + i))));
        scene.onSelect = [this](int i) { log.push_back("select " + std::to_string(i)); };
        scene.onPickUp = [this](int i) { log.push_back("pick up " + std::to_string(i)); };
        scene.onPutBack = [this] { log.push_back("put back"); };
        scene.onLidChange = [this](bool open) { log.push_back(open ? "lid true" : "lid false"); };
        scene.onAsideChange = [this](bool a) { log.push_back(a ? "aside true" : "aside false"); };
        scene.onReorder = [this](const std::vector<std::string>& ids) {
            std::string joined;
            for (const auto& id : ids) joined += (joined.empty() ? "" : ",") + id;
            log.push_back("reorder " + joined);
        };
    }

    // Shows the disks standing still in their slots, the lid open, with `selection`.
    void settle(int selection = 0) {
        scene.setDisks(disks, true, selection);
        scene.lidOpen = true;
        finish();
        log.clear();
    }
    // Lets every animation reach its end.
    void finish() { finish(scene); }
    static void finish(CaddyScene& scene) {
        const bool reduce = scene.reduceMotion;
        scene.reduceMotion = true;
        scene.step(0);
        scene.reduceMotion = reduce;
    }

    const std::string& id(int i) const { return disks.at(std::size_t(i)).id; }

    // A disk with a label of its own.
    static CaddyDisk disk(const std::string& id) {
        Bytes label(307200);
        for (std::size_t i = 0; i < label.size(); ++i)
            label[i] = std::uint8_t(i * 7 + std::size_t(id.empty() ? 0 : id[0]));
        return {id, label, CaddyDisk::Shell::fromDiskIdHex(id)};
    }

    // Where a point of the millimetre space shows in the view, x and y from 0 to 1,
    // y downward; worked out from the camera's pose and its 30° vertical field of view.
    struct ViewPoint {
        float x, y;
    };
    ViewPoint project(scene::Vec3 p) const {
        const auto camera = scene.camera->transform;
        const scene::Vec3 q = camera.rotation.conjugate().rotate(p - camera.translation * 1000);
        const float t = std::tan(15 * 3.14159265f / 180);
        return {(q.x / -q.z / (t * scene.aspect) + 1) / 2, (1 - q.y / -q.z / t) / 2};
    }
    // Where a point of disk i's own frame shows, as the disk stands now.
    ViewPoint on(int i, scene::Vec3 p) const {
        return project(scene.items.at(id(i))->group->transform.matrix().point(p));
    }
    // The middle of disk i's front face.
    ViewPoint face(int i) const { return on(i, {0, 47, 1.9f}); }

    static std::shared_ptr<scene::Entity> diskModel() {
        static const auto model = CaddyModel::load();
        return model;
    }
    static const std::shared_ptr<scene::Entity>& caseModel() {
        static const auto model = CaddyModel::loadCase();
        return model;
    }

    CaddyScene scene;
    std::vector<CaddyDisk> disks;
    std::vector<std::string> log;
};

inline void expectNear(scene::Vec3 got, scene::Vec3 want, float within, const char* what) {
    EXPECT_NEAR(got.x, want.x, within) << what;
    EXPECT_NEAR(got.y, want.y, within) << what;
    EXPECT_NEAR(got.z, want.z, within) << what;
}

// The same rotation, whichever sign the quaternion has.
inline void expectNear(scene::Quat got, scene::Quat want, const char* what) {
    EXPECT_NEAR(std::fabs(got.dot(want)), 1, 1e-5) << what;
}

} // namespace vantrelle
