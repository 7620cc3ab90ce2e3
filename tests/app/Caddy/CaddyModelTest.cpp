#include "app/Caddy/CaddyModel.h"

#include <gtest/gtest.h>

#include "platform/scene/SceneError.h"

namespace vantrelle {
namespace {

using scene::Bounds;
using scene::Entity;

constexpr float mm = 0.001f;

void expectMissing(const std::optional<QString>& url) {
    try {
        CaddyModel::loadModel(url);
        ADD_FAILURE() << "loaded";
    } catch (const scene::SceneError& e) {
        EXPECT_EQ(e.kind(), scene::SceneError::Kind::fileNotFound) << e.what();
    }
}

// The models and pictures come from the program's own resources, which must hold them whole:
// nothing outside the program is read for them.
TEST(CaddyModel, FindsItsResourcesAndNothingElse) {
    for (const auto& [name, part] : {std::pair{"diskette", "Shutter"}, std::pair{"case", "Lid"}}) {
        const QString compiledIn = QStringLiteral(":/vantrelle/models/%1.usda").arg(name);
        EXPECT_EQ(CaddyModel::url(name, "usda"), compiledIn);
        EXPECT_TRUE(CaddyModel::loadModel(compiledIn)->findFirst(part)) << name;
    }
    EXPECT_FALSE(CaddyModel::url("nothing", "usda"));
    expectMissing(std::nullopt);
    expectMissing(QStringLiteral("/nonexistent/diskette.usda"));
    for (const char* name : {"case-sticker", "case-print"}) {
        const QString compiledIn = QStringLiteral(":/vantrelle/models/%1.png").arg(name);
        EXPECT_EQ(CaddyModel::url(name, "png"), compiledIn);
        const QImage image(compiledIn);
        EXPECT_FALSE(image.isNull()) << name;
        EXPECT_EQ(CaddyModel::picture(name), image) << name;
    }
    EXPECT_FALSE(CaddyModel::picture("nothing"));
}

TEST(CaddyModel, DiskIsAStandingDiskWithItsNamedParts) {
    const auto disk = CaddyModel::load();
    for (const char* name : {"Shell", "Mark", "Label", "Shutter"}) {
        const auto part = disk->findFirst(name);
        ASSERT_TRUE(part && part->model) << name;
    }
    const Bounds all = disk->visualBounds(disk.get());
    EXPECT_NEAR(all.min.x, -45 * mm, 1e-5);
    EXPECT_NEAR(all.max.x, 45 * mm, 1e-5);
    EXPECT_NEAR(all.min.y, -47 * mm, 1e-5);
    EXPECT_NEAR(all.max.y, 47.02 * mm, 1e-5); // the label's fold lies on the top edge
    EXPECT_NEAR(all.min.z, -1.9 * mm, 1e-5);
    EXPECT_NEAR(all.max.z, 1.9 * mm, 1e-5);

    // The shutter, at rest, spans x −25.2…22.8 and the bottom 32.2 mm of the disk.
    const auto shutter = disk->findFirst("Shutter");
    const Bounds s = shutter->visualBounds(shutter->parent());
    EXPECT_NEAR(s.min.x, -25.2 * mm, 1e-5);
    EXPECT_NEAR(s.max.x, 22.8 * mm, 1e-5);
    EXPECT_NEAR(s.min.y + 47 * mm, 0, 1e-5);
    EXPECT_NEAR(s.max.y + 47 * mm, 32.2 * mm, 1e-5);

    // The write-protect and density windows: the marks nearest the side edges, at the two
    // corners of the edge opposite the shutter, beside the label (x −37…37), on both faces.
    int windows[2][2] = {}; // [left, right][front, back]
    for (const auto& v : disk->findFirst("Mark")->model->mesh->vertices()) {
        if (std::abs(v.position.x) < 39 * mm) continue;
        EXPECT_GE(v.position.y, 39 * mm) << v.position.x / mm << ", " << v.position.y / mm;
        EXPECT_LE(v.position.y, 45 * mm) << v.position.x / mm << ", " << v.position.y / mm;
        ++windows[v.position.x > 0][v.position.z < 0];
    }
    for (const auto& side : windows)
        for (const int corners : side) EXPECT_EQ(corners, 2); // the outer corners of one patch
}

TEST(CaddyModel, LabelCoordinatesFoldTheBackFlapOverTheTop) {
    const auto label = CaddyModel::load()->findFirst("Label");
    int front = 0, edge = 0, back = 0;
    for (const auto& v : label->model->mesh->vertices()) {
        const float row = (1 - v.uv.y) * 320, column = v.uv.x * 320;
        EXPECT_NEAR(column, (v.position.x / mm + 37) / 74 * 320, 1e-2); // left to right, both faces
        if (v.position.z > 1.7f * mm && v.position.y < 46.5f * mm) {
            ++front; // rows 73–319 run down the front
            EXPECT_GE(row, 73 - 1e-3);
            EXPECT_NEAR(row, 73 + (46.6 - v.position.y / mm) / (74.0 / 320), 1e-2);
        } else if (v.position.z < -1.7f * mm && v.position.y < 46.5f * mm) {
            ++back; // rows 0–57 run up the back, so the flap reads upside down from there
            EXPECT_LE(row, 58 + 1e-3);
            EXPECT_NEAR(row, 58 - (46.6 - v.position.y / mm) / (74.0 / 320), 1e-2);
        } else {
            ++edge;
            EXPECT_GE(row, 58 - 1e-3);
            EXPECT_LE(row, 73 + 1e-3);
        }
    }
    EXPECT_GT(front, 0);
    EXPECT_GT(back, 0);
    EXPECT_GT(edge, 0);
}

TEST(CaddyModel, CaseHasItsPartsAndRoomForTheLayout) {
    const auto model = CaddyModel::loadCase();
    for (const char* name : {"Tray", "Lid", "Lock", "LidTop", "LidSlope", "LidFront", "LidBack",
                             "LidLeft", "LidRight", "Collar", "Barrel", "Ring", "KeyNeck", "KeyBow",
                             "SpareBow", "SpareBlade", "Backing", "Sticker", "Print"})
        EXPECT_TRUE(model->findFirst(name)) << name;
    const auto lid = model->findFirst("Lid");
    EXPECT_EQ(lid->transform.rotation, scene::Quat{});

    // Every lid panel is a thin slab in its own frame.
    for (const char* name : {"LidTop", "LidSlope", "LidFront", "LidBack", "LidLeft", "LidRight"}) {
        const Bounds b = model->findFirst(name)->meshBounds();
        const float thinnest = std::min({b.max.x - b.min.x, b.max.y - b.min.y, b.max.z - b.min.z});
        EXPECT_LE(thinnest, 3.01f * mm) << name;
    }

    // The floor holds standing disks 90 mm wide and the whole stack: the back disk tilted 12°
    // at z −84 reaches −104, the front one tipped 66° at z 59.1 reaches 145.8.
    const auto backing = model->findFirst("Backing");
    const Bounds floor = backing->visualBounds(model.get());
    EXPECT_GE(floor.max.x - floor.min.x, 106 * mm);
    EXPECT_LE(floor.min.z, -104.5f * mm);
    EXPECT_GE(floor.max.z, 146 * mm);
    EXPECT_NEAR(floor.max.y, 0, 1e-6);
    // The lid's hinge is at the back, and its closed top clears a standing disk (94 mm).
    EXPECT_LT(lid->transform.translation.z, floor.min.z);
    EXPECT_GT(model->findFirst("LidTop")->visualBounds(model.get()).min.y, 94 * mm);
}

TEST(CaddyModel, EnvironmentPictureIsTheRoom) {
    const QImage room = CaddyModel::environmentPicture();
    ASSERT_EQ(room.size(), QSize(256, 128));
    // The gradient between its stops, at pixel centres; the lamp and the window are flat.
    auto gradient = [](double y) {
        const double t = (y + 0.5) / 128;
        const struct {
            double at, r, g, b;
        } stops[] = {
            {0, 255, 255, 255}, {0.48, 217, 210, 194}, {0.52, 143, 136, 122}, {1, 111, 106, 96}};
        for (int i = 0; i < 3; ++i)
            if (t <= stops[i + 1].at) {
                const double f = (t - stops[i].at) / (stops[i + 1].at - stops[i].at);
                return QColor(int(std::lround(stops[i].r + (stops[i + 1].r - stops[i].r) * f)),
                              int(std::lround(stops[i].g + (stops[i + 1].g - stops[i].g) * f)),
                              int(std::lround(stops[i].b + (stops[i + 1].b - stops[i].b) * f)));
            }
        return QColor();
    };
    for (const QPoint p : {QPoint(10, 0), QPoint(20, 40), QPoint(250, 60), QPoint(0, 70),
                           QPoint(128, 100), QPoint(5, 127)}) {
        const QColor want = gradient(p.y()), got = room.pixelColor(p);
        EXPECT_NEAR(got.red(), want.red(), 2) << p.x() << "," << p.y();
        EXPECT_NEAR(got.green(), want.green(), 2) << p.x() << "," << p.y();
        EXPECT_NEAR(got.blue(), want.blue(), 2) << p.x() << "," << p.y();
        EXPECT_EQ(got.alpha(), 255);
    }
    EXPECT_EQ(room.pixelColor(96, 4), QColor(255, 255, 255));
    EXPECT_EQ(room.pixelColor(159, 27), QColor(255, 255, 255));
    EXPECT_EQ(room.pixelColor(180, 34), QColor(191, 198, 212));
    EXPECT_EQ(room.pixelColor(219, 55), QColor(191, 198, 212));
    EXPECT_NE(room.pixelColor(220, 55), QColor(191, 198, 212));

    const auto a = CaddyModel::environment(), b = CaddyModel::environment();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->name(), "CaddyRoom");
    // Light from above: the irradiance facing up outshines the one facing down.
    const auto& data = a->data();
    const std::size_t layer =
        std::size_t(scene::Environment::width) * scene::Environment::height * 3;
    const float* irradiance = &data[layer * scene::Environment::roughnessLevels];
    EXPECT_GT(irradiance[0], 2 * irradiance[layer - 3]);
}

} // namespace
} // namespace vantrelle
