#pragma once
#include <cstdint>
#include <memory>
#include <vector>

class QImage;

namespace vantrelle::scene {

// A colour texture: 8-bit RGBA with sRGB colour and straight alpha, its full mip chain made
// at creation. Level 0's first row is the image's bottom row, so texture coordinate (0, 0) is
// the image's bottom-left corner. Immutable; the id keys the renderer's GPU copies, which
// belong to one GL context each.
class Texture {
  public:
    struct Level {
        int width, height;
        std::vector<std::uint8_t> rgba;
    };

    // Absent for a null image or one larger than any GPU takes.
    static std::shared_ptr<const Texture> fromImage(const QImage& image);

    const std::vector<Level>& levels() const { return levels_; }
    std::uint64_t id() const { return id_; }

  private:
    Texture() = default;
    std::vector<Level> levels_;
    std::uint64_t id_ = 0;
};

} // namespace vantrelle::scene
