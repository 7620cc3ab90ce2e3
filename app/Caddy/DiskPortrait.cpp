/*
 * Builds a throwaway scene around a copy of the disk model, renders it offscreen into a square
 * target and encodes the pixels as PNG. The raw bytes leave the block that holds the context and
 * go through QImage to the writer. Failures of the target, read-back or encoding become
 * PortraitError, while a SceneError from loading the model or setting up the context passes
 * through unchanged.
 */
#include "app/Caddy/DiskPortrait.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageWriter>
#include <QOpenGLContext>

#include "app/Caddy/CaddyModel.h"
#include "app/Caddy/CaddyScene.h"
#include "platform/scene/Offscreen.h"
#include "platform/scene/SceneError.h"

namespace vantrelle::DiskPortrait {

QByteArray png(const CaddyDisk& disk, int size) {
    const auto model = CaddyModel::load();

    auto root = scene::Entity::make();
    auto clone = model->clone();
    CaddyScene::tint(*clone, disk.shell);
    CaddyScene::applyLabel(*clone, disk);
    root->addChild(clone);
    // 0.052 ÷ tan 10°: the picture spans ±52 mm around the disk's centre.
    auto camera = scene::Entity::make();
    camera->camera = scene::PerspectiveCamera{20, 0.01f, 2};
    camera->transform.translation = {0, 0, 0.2949067f};
    root->addChild(camera);
    root->addChild(CaddyScene::makeLight(false));
    if (auto environment = CaddyModel::environment()) {
        root->imageBasedLight =
            scene::ImageBasedLight{environment, CaddyScene::environmentExponent};
        CaddyScene::receiveLight(*clone, root);
    }

    // A context of the caller's (a caddy view's) must not stay current under ours.
    if (QOpenGLContext* current = QOpenGLContext::currentContext()) current->doneCurrent();
    // Declared outside the block because the bytes must outlive the context; inside it, target,
    // renderer and context are destroyed in that order, the reverse of their declaration.
    std::vector<unsigned char> pixels;
    {
        scene::OffscreenContext context;
        scene::Renderer renderer;
        // The limit comes from the context, so the size can be checked only once one exists.
        if (size <= 0 || size > context.largestSide()) throw PortraitError();
        std::unique_ptr<scene::OffscreenTarget> target;
        try {
            target = std::make_unique<scene::OffscreenTarget>(size, size, 4);
        } catch (const scene::SceneError&) {
            throw PortraitError();
        }
        try {
            renderer.render(*root, *camera, target->target(), {0, 0, 0, 0});
        } catch (const scene::SceneError&) {
            // A failed frame still leaves a picture to read, as a failed render call would.
        }
        try {
            pixels = target->read();
        } catch (const scene::SceneError&) {
            throw PortraitError();
        }
    }

    // QImage wraps the vector without copying, so the vector must stay alive and unresized until
    // the conversion below has made its own copy.
    QImage image(pixels.data(), size, size, size * 4, QImage::Format_RGBA8888_Premultiplied);
    image.setColorSpace(QColorSpace::SRgb);
    // PNG stores straight alpha: a premultiplied red of 64 at alpha 128 is written as about 128.
    const QImage straight = image.convertToFormat(QImage::Format_RGBA8888);
    if (straight.isNull()) throw PortraitError();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)) throw PortraitError();
    QImageWriter writer(&buffer, "png");
    if (!writer.write(straight)) throw PortraitError();
    return bytes;
}

} // namespace vantrelle::DiskPortrait
