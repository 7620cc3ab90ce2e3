#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QImage;

namespace vantrelle::scene {

// A colour texture: 8-bit RGBA with sRGB colour and straight alpha, its full mip chain made
// at creation. Level 0's first row is the image's bottom row, so texture coordinate (0, 0) is
// the image's bottom-left corner. Its picture never changes; the id keys the renderer's GPU
// copies, which belong to one GL context each.
//
// A texture made from a source may let its pixels go once a renderer has its GPU copy, so
// that the picture is not held twice; whoever needs them after that (another context, or the
// same view after its context was lost) has them made again from the source.
class Texture {
  public:
    struct Level {
        int width, height;
        std::vector<std::uint8_t> rgba;
    };
    using Levels = std::vector<Level>;
    // Makes the same picture every time it is asked, or nothing.
    using Source = std::function<std::optional<QImage>()>;

    // Absent for a null image or one larger than any GPU takes.
    static std::shared_ptr<const Texture> fromImage(const QImage& image);
    // The texture of the image `source` makes now; absent as `fromImage` or when it makes
    // none. The source is kept to make the pixels again once they were let go.
    static std::shared_ptr<const Texture> fromSource(Source source);

    // The pixels with their mip chain, made again from the source when they were let go
    // (empty levels if it makes nothing then). Any thread.
    std::shared_ptr<const Levels> levels() const;
    // Lets the pixels go when a source can make them again; otherwise they stay. The
    // renderer calls it once its GPU copy is made.
    void letGo() const;
    // The bytes of pixels held now, all levels.
    std::size_t heldBytes() const;
    std::uint64_t id() const { return id_; }

  private:
    Texture() = default;
    static std::shared_ptr<const Texture> made(const QImage& image, Source source);
    mutable std::mutex mutex_;
    mutable std::shared_ptr<const Levels> levels_;
    Source source_;
    std::uint64_t id_ = 0;
};

} // namespace vantrelle::scene
