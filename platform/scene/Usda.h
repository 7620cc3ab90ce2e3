#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "platform/scene/Entity.h"

namespace vantrelle::scene {

// Reads the USD text files our models are written in: Xform, Scope and Mesh prims (points,
// face vertex counts and indices, normals and `primvars:st` per vertex or per face corner,
// doubleSided, translate/orient/scale ops), UsdPreviewSurface materials bound to meshes, and
// the layer's metersPerUnit and upAxis. Polygons become triangle fans. Attributes, metadata
// and prim types it does not use are skipped; anything malformed, or an index outside its
// array, is a SceneError. The result is a new unnamed entity holding the layer's root prims,
// scaled to metres with +y up.
namespace Usda {

std::shared_ptr<Entity> parse(std::string_view text);
// A missing file is SceneError::Kind::fileNotFound.
std::shared_ptr<Entity> load(const std::string& path);

} // namespace Usda

} // namespace vantrelle::scene
