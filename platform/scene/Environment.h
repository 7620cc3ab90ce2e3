#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QImage;

namespace vantrelle::scene {

// Image-based light made from an equirectangular (latitude-longitude) picture: the top row
// looks straight up, the middle column looks along −z. Prefiltered once, on the CPU, into a
// stack of small linear-light maps: radiance for a few roughness levels, then diffuse
// irradiance, so that no frame has to integrate the picture.
class Environment {
  public:
    static constexpr int width = 64, height = 32;
    static constexpr int roughnessLevels = 6;          // roughness 0, 0.2, ... 1
    static constexpr int layers = roughnessLevels + 1; // the last is the irradiance

    // Absent for a null picture.
    static std::shared_ptr<const Environment> fromEquirectangular(const QImage& picture,
                                                                  std::string name);

    const std::string& name() const { return name_; }
    // layers × height × width RGB floats, rows top first.
    const std::vector<float>& data() const { return data_; }
    std::uint64_t id() const { return id_; }

  private:
    Environment() = default;
    std::string name_;
    std::vector<float> data_;
    std::uint64_t id_ = 0;
};

} // namespace vantrelle::scene
