#include "app/Caddy/CaddyTextures.h"

#include "app/Caddy/CaddyLabel.h"

namespace vantrelle {

CaddyTextures& CaddyTextures::shared() {
    static CaddyTextures* const instance = new CaddyTextures(); // never destroyed
    return *instance;
}

std::shared_ptr<const scene::Texture> CaddyTextures::texture(const CaddyDisk& disk) {
    const auto it = cache_.find(disk.id);
    if (it != cache_.end() && it->second.pixels == disk.labelPixels) return it->second.texture;
    const auto image = CaddyLabel::image(disk.labelPixels);
    if (!image) return nullptr;
    auto texture = scene::Texture::fromImage(*image);
    if (!texture) return nullptr;
    cache_[disk.id] = Entry{disk.labelPixels, texture};
    return texture;
}

} // namespace vantrelle
