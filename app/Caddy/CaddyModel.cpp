/*
 * Finds the caddy's models and pictures among the resources and paints the room that lights it.
 * url looks a name up in the folders in order; the model loaders turn a missing result into an
 * exception, while picture turns it into an absent value, so a model is required and a picture is
 * optional.
 */
#include "app/Caddy/CaddyModel.h"

#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>

#include "platform/scene/SceneError.h"
#include "platform/scene/Usda.h"

namespace vantrelle::CaddyModel {

std::optional<QString> url(const QString& name, const QString& ext) {
    const QString file = name + "." + ext;
    const QString folders[] = {
        QStringLiteral(":/vantrelle/models/"),
#ifdef VANTRELLE_DEVELOPMENT_RESOURCES
        QStringLiteral(VANTRELLE_DEVELOPMENT_RESOURCES),
#endif
    };
    // The first folder with the file wins, so a compiled-in resource hides one of the same name in
    // the development folder.
    for (const QString& folder : folders) {
        const QString path = folder + file;
        if (QFileInfo(path).isFile()) return path;
    }
    return std::nullopt;
}

std::shared_ptr<scene::Entity> loadModel(const std::optional<QString>& url) {
    using scene::SceneError;
    if (!url) throw SceneError(SceneError::Kind::fileNotFound, "The model file does not exist.");
    QFile file(*url);
    if (!file.exists())
        throw SceneError(SceneError::Kind::fileNotFound,
                         "The model file " + url->toStdString() + " does not exist.");
    if (!file.open(QIODevice::ReadOnly))
        throw SceneError(SceneError::Kind::malformed,
                         "The model file " + url->toStdString() + " cannot be read.");
    // The parser gets a view into this array, which therefore has to live until the parse returns.
    const QByteArray text = file.readAll();
    return scene::Usda::parse(std::string_view(text.constData(), std::size_t(text.size())));
}

std::shared_ptr<scene::Entity> load() {
    return loadModel(url("diskette", "usda"));
}

std::shared_ptr<scene::Entity> loadCase() {
    return loadModel(url("case", "usda"));
}

std::optional<QImage> picture(const QString& name) {
    const auto path = url(name, "png");
    if (!path) return std::nullopt;
    QImageReader reader(*path);
    QImage image = reader.read();
    // A picture that cannot be decoded is treated like a missing one.
    if (image.isNull()) return std::nullopt;
    return image;
}

QImage environmentPicture() {
    QImage image(256, 128, QImage::Format_RGBA8888_Premultiplied);
    image.setColorSpace(QColorSpace::SRgb);
    image.fill(Qt::transparent);
    QPainter p(&image); // y grows downward: row 0 looks straight up
    // The gradient spans the full height, so the stops at 0.48 and 0.52 squeeze the horizon into
    // rows 61 to 67, around the middle row 64.
    QLinearGradient gradient(0, 0, 0, 128);
    gradient.setSpread(QGradient::PadSpread);
    gradient.setColorAt(0.0, QColor(255, 255, 255));
    gradient.setColorAt(0.48, QColor(217, 210, 194));
    gradient.setColorAt(0.52, QColor(143, 136, 122));
    gradient.setColorAt(1.0, QColor(111, 106, 96));
    p.fillRect(QRect(0, 0, 256, 128), gradient);
    // The 128 rows cover 180°, about 1.4° each: the lamp's centre at row 16 is 67.5° above the
    // horizon, the window's at row 45 about 27°.
    p.fillRect(QRect(96, 4, 64, 24), QColor(255, 255, 255));
    p.fillRect(QRect(180, 34, 40, 22), QColor(191, 198, 212));
    return image;
}

std::shared_ptr<const scene::Environment> environment() {
    return scene::Environment::fromEquirectangular(environmentPicture(), "CaddyRoom");
}

} // namespace vantrelle::CaddyModel
