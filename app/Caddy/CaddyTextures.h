#pragma once
#include <memory>
#include <string>
#include <unordered_map>

#include "app/Caddy/CaddyDisk.h"
#include "platform/scene/Texture.h"

namespace vantrelle {

// The process-wide cache of label textures, keyed by disk id: a texture is made once per id
// and label content and reused until the same id comes with other pixels. Entries are
// replaced, never removed. The textures hold the label's pixels and mip chain; each GL
// context makes its own GPU copy from them. Main thread only.
class CaddyTextures {
  public:
    static CaddyTextures& shared();

    // Absent when the label pixels make no image; the cache is then left as it was.
    std::shared_ptr<const scene::Texture> texture(const CaddyDisk& disk);

  private:
    CaddyTextures() = default;
    struct Entry {
        Bytes pixels;
        std::shared_ptr<const scene::Texture> texture;
    };
    std::unordered_map<std::string, Entry> cache_;
};

} // namespace vantrelle
