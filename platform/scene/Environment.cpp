/*
 * Turns a latitude-longitude picture into the small maps that light a scene. The picture is first
 * averaged down to a fine and a half-size linear map; integrate then blurs one of them with a lobe
 * per roughness level, and once more with a plain cosine for the irradiance. Results go one after
 * another into a single float array, those made at half size through enlarge. The work happens
 * once, in fromEquirectangular, which hands out the result as const.
 */
#include "platform/scene/Environment.h"

#include <QImage>
#include <algorithm>
#include <atomic>
#include <numbers>

#include "platform/scene/ColorSpace.h"
#include "platform/scene/Math.h"

namespace vantrelle::scene {

namespace {
// Starts at 1, so the member's initial 0 is not the id of a finished environment.
std::atomic<std::uint64_t> nextEnvironmentId{1};

// Three floats per pixel, row after row without padding; the index arithmetic below relies on
// this.
struct Map {
    int width, height;
    std::vector<float> rgb; // linear light
};

// Area average of the linear-light picture onto a smaller grid.
Map shrink(const QImage& rgba, int w, int h) {
    Map out{w, h, std::vector<float>(std::size_t(w) * h * 3)};
    const auto& lin = srgbTable();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Source columns x0 up to but not including x1. From 100 columns to 64, x = 1 covers
            // columns 1 and 2. The max keeps at least one column when the picture is smaller than
            // the grid, so its pixels repeat and n is not zero.
            const int x0 = x * rgba.width() / w, x1 = std::max(x0 + 1, (x + 1) * rgba.width() / w);
            const int y0 = y * rgba.height() / h,
                      y1 = std::max(y0 + 1, (y + 1) * rgba.height() / h);
            float sum[3] = {0, 0, 0};
            for (int sy = y0; sy < y1; ++sy) {
                const std::uint8_t* line = rgba.constScanLine(sy);
                // Decoded to linear light before summing, because averages of sRGB codes would
                // come out wrong: half black, half white must give 0.5 linear. The fourth byte,
                // alpha, is passed over.
                for (int sx = x0; sx < x1; ++sx)
                    for (int c = 0; c < 3; ++c) sum[c] += lin[line[sx * 4 + c]];
            }
            const float n = float((x1 - x0) * (y1 - y0));
            for (int c = 0; c < 3; ++c) out.rgb[(std::size_t(y) * w + x) * 3 + c] = sum[c] / n;
        }
    return out;
}

Vec3 direction(float u, float v) {
    // The middle, u = v = 0.5, gives −z; u = 0.75 gives +x; v = 0 gives +y.
    const float phi = (u - 0.5f) * 2 * std::numbers::pi_v<float>;
    const float theta = v * std::numbers::pi_v<float>;
    return {std::sin(theta) * std::sin(phi), std::cos(theta), -std::sin(theta) * std::cos(phi)};
}

struct Texel {
    Vec3 dir;
    // The sine of the polar angle, as rows shrink toward the poles. The constant factor is left
    // out because integrate divides by the total weight.
    float solidAngle; // relative
    // Points into the Map's own array, so that Map must outlive the texel list and keep its size.
    const float* rgb;
};

std::vector<Texel> texels(const Map& m) {
    // Row by row, the order in which integrate looks texels up.
    std::vector<Texel> t;
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x) {
            const float v = (y + 0.5f) / m.height;
            t.push_back({direction((x + 0.5f) / m.width, v),
                         std::sin(v * std::numbers::pi_v<float>),
                         &m.rgb[(std::size_t(y) * m.width + x) * 3]});
        }
    return t;
}

// One output map of w × h: for every output direction, the source weighted by
// `weight(cosine)`, which is zero below `cutoff`. Only source rows within the lobe's angle of
// the output row are visited.
template <class Weight>
Map integrate(const Map& source, const std::vector<Texel>& texels, int w, int h, float cutoff,
              Weight weight) {
    Map out{w, h, std::vector<float>(std::size_t(w) * h * 3)};
    // The lobe's half angle plus one source row of margin, so that rounding to whole rows loses
    // none that matter.
    const float reach = std::acos(cutoff) + std::numbers::pi_v<float> / source.height;
    for (int y = 0; y < h; ++y) {
        const float theta = (y + 0.5f) / h * std::numbers::pi_v<float>;
        // With cutoff 0 and 16 rows on both sides the reach is 101.25°. The top output row, at
        // 5.625°, then visits source rows 0 to 9. Columns are not narrowed, since near a pole a
        // lobe spans all longitudes.
        const int first =
            std::max(0, int((theta - reach) / std::numbers::pi_v<float> * source.height));
        const int last = std::min(
            source.height, int((theta + reach) / std::numbers::pi_v<float> * source.height) + 1);
        for (int x = 0; x < w; ++x) {
            const Vec3 n = direction((x + 0.5f) / w, (y + 0.5f) / h);
            float sum[3] = {0, 0, 0}, total = 0;
            for (int sy = first; sy < last; ++sy)
                for (int sx = 0; sx < source.width; ++sx) {
                    const Texel& t = texels[std::size_t(sy) * source.width + sx];
                    const float c = dot(n, t.dir);
                    // The exact test; the row range above merely saves work.
                    if (c < cutoff) continue;
                    const float wgt = weight(c) * t.solidAngle;
                    for (int k = 0; k < 3; ++k) sum[k] += t.rgb[k] * wgt;
                    total += wgt;
                }
            float* o = &out.rgb[(std::size_t(y) * w + x) * 3];
            // Dividing by the summed weights leaves a uniform picture unchanged and lets `weight`
            // be off by a constant factor. With no weight at all the texel is black.
            for (int k = 0; k < 3; ++k) o[k] = total > 0 ? sum[k] / total : 0;
        }
    }
    return out;
}

// Bilinear enlargement of a smooth map to the environment's size, wrapping around in u.
void enlarge(const Map& m, float* out) {
    for (int y = 0; y < Environment::height; ++y)
        for (int x = 0; x < Environment::width; ++x) {
            // Lines up pixel centres, not corners. From 32 to 64 columns, x = 0 lands at u =
            // −0.25, a blend of column 31 (a quarter) and column 0 (three quarters).
            const float u = (x + 0.5f) * m.width / Environment::width - 0.5f;
            // Rows do not wrap: beyond the first and last row centres the edge row is used as it
            // is.
            const float v = std::clamp((y + 0.5f) * m.height / Environment::height - 0.5f, 0.0f,
                                       m.height - 1.0f);
            const int x0 = int(std::floor(u)), y0 = int(v), y1 = std::min(y0 + 1, m.height - 1);
            const float fu = u - float(x0), fv = v - float(y0);
            // x0 can be −1, and % would keep it negative without the added width.
            const int xa = (x0 + m.width) % m.width, xb = (x0 + 1) % m.width;
            for (int k = 0; k < 3; ++k) {
                auto at = [&](int xx, int yy) {
                    return m.rgb[(std::size_t(yy) * m.width + xx) * 3 + k];
                };
                const float top = at(xa, y0) * (1 - fu) + at(xb, y0) * fu;
                const float bottom = at(xa, y1) * (1 - fu) + at(xb, y1) * fu;
                out[(std::size_t(y) * Environment::width + x) * 3 + k] =
                    top * (1 - fv) + bottom * fv;
            }
        }
}

} // namespace

std::shared_ptr<const Environment> Environment::fromEquirectangular(const QImage& picture,
                                                                    std::string name) {
    if (picture.isNull()) return nullptr;
    // shrink reads four bytes per pixel in the order R, G, B, A.
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    if (rgba.isNull()) return nullptr;
    std::shared_ptr<Environment> env(new Environment());
    env->name_ = std::move(name);
    const std::size_t layerSize = std::size_t(width) * height * 3;
    env->data_.resize(layerSize * layers);

    const Map fine = shrink(rgba, width, height);
    const Map coarse = shrink(rgba, width / 2, height / 2);
    const auto fineTexels = texels(fine), coarseTexels = texels(coarse);
    // A spherical Gaussian stands in for the GGX lobe of each roughness (α = roughness²). Lobes
    // narrower than a texel keep the picture as it is; wide ones are smooth enough to be
    // worked out at half the size and enlarged.
    for (int level = 0; level < roughnessLevels; ++level) {
        const float roughness = float(level) / (roughnessLevels - 1);
        const float alpha = roughness * roughness;
        float* layer = &env->data_[layerSize * level];
        // True for levels 0 and 1, whose α is 0 and 0.04. It also keeps α = 0 away from the
        // division below.
        if (alpha < 0.05f) {
            std::copy(fine.rgb.begin(), fine.rgb.end(), layer);
            continue;
        }
        // Level 2 has α = 0.16, hence a sharpness of about 78 and a cutoff of about 0.88; level 5
        // has sharpness 2 and cutoff 0.
        const float sharpness = 2 / (alpha * alpha);
        // Where the exponential has dropped to e⁻⁹, about 0.0001 of its peak. Not below 0, since
        // directions behind the surface would get negative weights from the cosine.
        const float cutoff = std::max(1 - 9 / sharpness, 0.0f);
        auto lobe = [sharpness](float c) { return std::exp(sharpness * (c - 1)) * c; };
        // Level 2 is worked out at full size, levels 3 to 5 at half.
        if (roughness < 0.5f) {
            const Map m = integrate(fine, fineTexels, width, height, cutoff, lobe);
            std::copy(m.rgb.begin(), m.rgb.end(), layer);
        } else {
            enlarge(integrate(coarse, coarseTexels, width / 2, height / 2, cutoff, lobe), layer);
        }
    }
    // Cosine-weighted average: the irradiance divided by π, what a white matte surface returns.
    enlarge(integrate(coarse, coarseTexels, width / 2, height / 2, 0, [](float c) { return c; }),
            &env->data_[layerSize * roughnessLevels]);
    env->id_ = nextEnvironmentId++;
    return env;
}

} // namespace vantrelle::scene
