/*
 * Describes how a surface looks, as plain values that scene objects share. The two factories fill
 * in a new material and return it through a pointer to const, so those who share it cannot change
 * it that way.
 */
#pragma once
#include <memory>

#include "platform/scene/Texture.h"

namespace vantrelle::scene {

// sRGB components 0..1.
struct Color {
    // White, the neutral value: a texture multiplied by it keeps its own colours.
    float r = 1, g = 1, b = 1;
    bool operator==(const Color&) const = default;
    // Not clamped, so arguments belong in 0..255; 128 becomes about 0.502.
    static Color rgb8(int r, int g, int b) { return {r / 255.0f, g / 255.0f, b / 255.0f}; }
};

// Physically based (metallic-roughness) or unlit. The texture, when present, multiplies the
// colour. A transparent material blends with its opacity; two-sided draws both faces.
struct Material {
    enum class Kind { physical, unlit };
    Kind kind = Kind::physical;
    Color color;
    std::shared_ptr<const Texture> texture;
    float roughness = 0.5f;
    float metallic = 0;
    bool transparent = false;
    float opacity = 1;
    bool twoSided = false;

    static std::shared_ptr<const Material> physical(Color color, float roughness, float metallic,
                                                    std::shared_ptr<const Texture> texture = {}) {
        // Transparency, opacity and two-sidedness keep their defaults, as the result is const
        // afterwards.
        auto m = std::make_shared<Material>();
        m->color = color;
        m->roughness = roughness;
        m->metallic = metallic;
        m->texture = std::move(texture);
        return m;
    }
    static std::shared_ptr<const Material> unlit(Color color,
                                                 std::shared_ptr<const Texture> texture = {}) {
        auto m = std::make_shared<Material>();
        // Roughness and metallic are left at their defaults.
        m->kind = Kind::unlit;
        m->color = color;
        m->texture = std::move(texture);
        return m;
    }
};

} // namespace vantrelle::scene
