#pragma once
#include <QImage>
#include <QString>
#include <memory>
#include <optional>

#include "platform/scene/Entity.h"
#include "platform/scene/Environment.h"

namespace vantrelle::CaddyModel {

// Where the resource `name`.`ext` is: the application's compiled-in resources, and in a debug
// build, failing those, the source tree's resources/ folder. Absent when none has it.
std::optional<QString> url(const QString& name, const QString& ext);

// The disk model ("diskette.usda") and the case model ("case.usda"), in metres. A missing
// file is scene::SceneError::Kind::fileNotFound; a file that cannot be read or is
// malformed throws the reader's SceneError.
std::shared_ptr<scene::Entity> load();
std::shared_ptr<scene::Entity> loadCase();
// Loads the model at `url`; absent is the file-not-found error.
std::shared_ptr<scene::Entity> loadModel(const std::optional<QString>& url);

// The first image of the resource `name`.png, or absent.
std::optional<QImage> picture(const QString& name);

// The room that lights the caddy: a 256 × 128 equirectangular picture, a light ceiling over a
// darker floor with a sharp horizon, a bright lamp high up and a cool window.
QImage environmentPicture();
// An environment named "CaddyRoom" made from that picture, new at every call.
std::shared_ptr<const scene::Environment> environment();

} // namespace vantrelle::CaddyModel
