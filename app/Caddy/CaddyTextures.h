#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

#include "app/Caddy/CaddyDisk.h"
#include "platform/scene/Texture.h"

namespace vantrelle {

// The process-wide cache of label textures, keyed by disk id: a texture is made once per id
// and label content and reused until the same id comes with other pixels. An entry lives as
// long as something (a disk in the caddy, a portrait being drawn) holds its texture. A texture
// holds the label's picture with its mip chain (about 0.55 MB) until a renderer has made its
// GPU copy, and makes it again from the label pixels for any other context. Main thread only.
class CaddyTextures {
  public:
    static CaddyTextures& shared();

    // Absent when the label pixels make no image; the cache is then left as it was.
    std::shared_ptr<const scene::Texture> texture(const CaddyDisk& disk);

  private:
    CaddyTextures() = default;
    struct Entry {
        SharedBytes pixels;
        std::shared_ptr<const scene::Texture> texture;
    };
    // The textures handed out share ownership of their entry, so an entry nobody shows
    // expires by itself.
    std::unordered_map<std::string, std::weak_ptr<const Entry>> cache_;
    std::size_t sweepAt_ = 64;
};

} // namespace vantrelle
