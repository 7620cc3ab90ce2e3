#include "app/Caddy/CaddyTextures.h"

#include <algorithm>
#include <exception>

#include "app/Caddy/CaddyLabel.h"

namespace vantrelle {

CaddyTextures& CaddyTextures::shared() {
    static CaddyTextures* const instance = new CaddyTextures(); // never destroyed
    return *instance;
}

namespace {

// The label's picture, from pixels borrowed for the moment: a held disk's pixels made from its
// stored bytes are let go again once the picture is made.
scene::Texture::Source source(SharedBytes pixels) {
    return [pixels = std::move(pixels)]() -> std::optional<QImage> {
        try {
            return CaddyLabel::image(*pixels.lend());
        } catch (const std::exception&) { // stored bytes that no longer make the pixels
            return std::nullopt;
        }
    };
}

} // namespace

std::shared_ptr<const scene::Texture> CaddyTextures::texture(const CaddyDisk& disk) {
    const auto it = cache_.find(disk.id);
    if (it != cache_.end())
        if (const auto entry = it->second.lock(); entry && entry->pixels == disk.labelPixels)
            return {entry, entry->texture.get()};
    auto texture = scene::Texture::fromSource(source(disk.labelPixels));
    if (!texture) return nullptr;
    const auto entry = std::make_shared<const Entry>(Entry{disk.labelPixels, std::move(texture)});
    cache_[disk.id] = entry;
    // Expired entries are only a name each; clear them out whenever their number has
    // doubled, which keeps the cost of a lookup constant on average.
    if (cache_.size() >= sweepAt_) {
        std::erase_if(cache_, [](const auto& e) { return e.second.expired(); });
        sweepAt_ = std::max<std::size_t>(64, 2 * cache_.size());
    }
    return {entry, entry->texture.get()};
}

} // namespace vantrelle
