/*
 * Turns a QImage into a mip chain and manages how long its pixels stay in memory. Both factories
 * go through made, which checks the size, builds the levels and only then hands out an id, so an
 * image that fails uses none up. After that the pointer to the levels is the state that changes,
 * under the mutex: letGo drops it if a source exists, and levels fills it again on demand.
 */
#include "platform/scene/Texture.h"

#include <QImage>
#include <algorithm>
#include <atomic>

#include "platform/scene/ColorSpace.h"

namespace vantrelle::scene {

namespace {
std::atomic<std::uint64_t> nextTextureId{1};
constexpr int largestSide = 16384;

// Halves a level with a 2 × 2 box filter, averaged in linear light and weighted by alpha so
// that transparent texels do not darken their neighbours.
Texture::Level half(const Texture::Level& in) {
    Texture::Level out{std::max(1, in.width / 2), std::max(1, in.height / 2), {}};
    out.rgba.resize(std::size_t(out.width) * out.height * 4);
    const auto& lin = srgbTable();
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            float sum[3] = {0, 0, 0}, alpha = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    // The clamp matters when a side is 1: a 4 × 1 level reads its single row
                    // twice, so four samples are still summed and alpha / 4 holds. A level 5 wide
                    // gives 2 texels and leaves out its last column.
                    const int sx = std::min(2 * x + dx, in.width - 1),
                              sy = std::min(2 * y + dy, in.height - 1);
                    const std::uint8_t* p = &in.rgba[(std::size_t(sy) * in.width + sx) * 4];
                    const float a = p[3] / 255.0f;
                    for (int c = 0; c < 3; ++c) sum[c] += lin[p[c]] * a;
                    alpha += a;
                }
            std::uint8_t* q = &out.rgba[(std::size_t(y) * out.width + x) * 4];
            // Dividing by the summed alpha undoes the weighting: one opaque red texel among three
            // clear ones stays full red, and only its alpha falls to 1/4. Four clear texels would
            // divide by zero, so they give black.
            for (int c = 0; c < 3; ++c) q[c] = alpha > 0 ? srgbByte(sum[c] / alpha) : 0;
            q[3] = toByte(alpha / 4);
        }
    return out;
}

bool fits(const QImage& image) {
    return !image.isNull() && image.width() <= largestSide && image.height() <= largestSide;
}

// The image's levels, bottom row first; none when it cannot be converted.
Texture::Levels levelsOf(const QImage& image) {
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    if (rgba.isNull()) return {};
    Texture::Levels levels;
    Texture::Level base{rgba.width(), rgba.height(), {}};
    base.rgba.resize(std::size_t(base.width) * base.height * 4);
    const std::size_t row = std::size_t(base.width) * 4;
    for (int y = 0; y < base.height; ++y) // bottom row first
        std::copy_n(rgba.constScanLine(base.height - 1 - y), row, &base.rgba[y * row]);
    levels.push_back(std::move(base));
    // Each side halves, rounding down, until both are 1: 8 × 2 is followed by 4 × 1, 2 × 1 and 1 ×
    // 1.
    while (levels.back().width > 1 || levels.back().height > 1)
        levels.push_back(half(levels.back()));
    return levels;
}

} // namespace

std::shared_ptr<const Texture> Texture::fromImage(const QImage& image) {
    return made(image, nullptr);
}

std::shared_ptr<const Texture> Texture::fromSource(Source source) {
    const std::optional<QImage> image = source ? source() : std::nullopt;
    return image ? made(*image, std::move(source)) : nullptr;
}

std::shared_ptr<const Texture> Texture::made(const QImage& image, Source source) {
    if (!fits(image)) return nullptr;
    Levels levels = levelsOf(image);
    if (levels.empty()) return nullptr;
    std::shared_ptr<Texture> t(new Texture());
    t->levels_ = std::make_shared<const Levels>(std::move(levels));
    t->source_ = std::move(source);
    t->id_ = nextTextureId++;
    return t;
}

// The lock is held while the source runs, so threads that ask together wait for one remake and
// share it. The source must therefore not call back into this texture.
std::shared_ptr<const Texture::Levels> Texture::levels() const {
    const std::lock_guard lock(mutex_);
    if (!levels_) {
        const std::optional<QImage> image = source_();
        // A failed remake is stored as empty levels rather than null, so the source is not asked
        // again until letGo has been called.
        levels_ =
            std::make_shared<const Levels>(image && fits(*image) ? levelsOf(*image) : Levels{});
    }
    return levels_;
}

void Texture::letGo() const {
    const std::lock_guard lock(mutex_);
    // Drops only the texture's own reference; levels handed out earlier live on with their
    // holders.
    if (source_) levels_.reset();
}

std::size_t Texture::heldBytes() const {
    const std::lock_guard lock(mutex_);
    std::size_t total = 0;
    if (levels_)
        for (const Level& level : *levels_) total += level.rgba.size();
    return total;
}

} // namespace vantrelle::scene
