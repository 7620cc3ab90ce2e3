#pragma once
#include <stdexcept>
#include <string>

namespace vantrelle::scene {

// A failure of the 3D layer: a model file that is missing or malformed, or a renderer that
// cannot be set up or fails on the GPU. The message is a sentence for the log or the user.
class SceneError : public std::runtime_error {
  public:
    enum class Kind { fileNotFound, malformed, renderer };
    SceneError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

} // namespace vantrelle::scene
