#pragma once
// Small vector, quaternion and matrix types for the scene graph and the renderer.
// Matrices are column-major, as OpenGL reads them.
#include <array>
#include <cmath>
#include <optional>

namespace vantrelle::scene {

struct Vec2 {
    float x = 0, y = 0;
};

struct Vec3 {
    float x = 0, y = 0, z = 0;

    Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec3 operator-(Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    Vec3 operator*(Vec3 o) const { return {x * o.x, y * o.y, z * o.z}; }
    Vec3 operator-() const { return {-x, -y, -z}; }
    bool operator==(const Vec3&) const = default;
    float operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
    float& operator[](int i) { return i == 0 ? x : i == 1 ? y : z; }
};

inline float dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length(Vec3 a) {
    return std::sqrt(dot(a, a));
}
inline Vec3 normalize(Vec3 a) {
    const float l = length(a);
    return l > 0 ? a * (1 / l) : Vec3{};
}

// Unit quaternion (x, y, z, w); p * q applies q first.
struct Quat {
    float x = 0, y = 0, z = 0, w = 1;

    static Quat axisAngle(Vec3 axis, float radians) {
        const Vec3 a = normalize(axis) * std::sin(radians / 2);
        return {a.x, a.y, a.z, std::cos(radians / 2)};
    }
    Quat operator*(Quat q) const {
        return {w * q.x + x * q.w + y * q.z - z * q.y, w * q.y - x * q.z + y * q.w + z * q.x,
                w * q.z + x * q.y - y * q.x + z * q.w, w * q.w - x * q.x - y * q.y - z * q.z};
    }
    Vec3 rotate(Vec3 v) const {
        const Vec3 u{x, y, z};
        const Vec3 t = cross(u, v) * 2;
        return v + t * w + cross(u, t);
    }
    // The inverse rotation of a unit quaternion.
    Quat conjugate() const { return {-x, -y, -z, w}; }
    float dot(Quat q) const { return x * q.x + y * q.y + z * q.z + w * q.w; }
    // Scaled to length 1; a quaternion too short to point anywhere (or not a number)
    // becomes the identity.
    Quat normalized() const {
        const float n = std::sqrt(dot(*this));
        if (!(n > 1e-12f) || !std::isfinite(n)) return {};
        return {x / n, y / n, z / n, w / n};
    }
    // Spherical interpolation from `a` (t = 0) toward `b` (t = 1) along the shorter arc,
    // normalised.
    static Quat slerp(Quat a, Quat b, float t) {
        float cosine = a.dot(b);
        if (cosine < 0) { // q and −q are the same rotation: take the nearer one
            b = {-b.x, -b.y, -b.z, -b.w};
            cosine = -cosine;
        }
        float wa = 1 - t, wb = t;
        // Close together the sine below vanishes; a straight blend is then exact enough.
        if (cosine < 0.9995f) {
            const float angle = std::acos(cosine), sine = std::sin(angle);
            wa = std::sin((1 - t) * angle) / sine;
            wb = std::sin(t * angle) / sine;
        }
        return Quat{a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb,
                    a.w * wa + b.w * wb}
            .normalized();
    }
    bool operator==(const Quat&) const = default;
};

struct Mat4 {
    std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    float& at(int row, int col) { return m[col * 4 + row]; }
    float at(int row, int col) const { return m[col * 4 + row]; }

    Mat4 operator*(const Mat4& o) const {
        Mat4 r;
        for (int c = 0; c < 4; ++c)
            for (int rr = 0; rr < 4; ++rr) {
                float s = 0;
                for (int k = 0; k < 4; ++k) s += at(rr, k) * o.at(k, c);
                r.at(rr, c) = s;
            }
        return r;
    }
    Vec3 point(Vec3 p) const {
        const float w = at(3, 0) * p.x + at(3, 1) * p.y + at(3, 2) * p.z + at(3, 3);
        Vec3 r{at(0, 0) * p.x + at(0, 1) * p.y + at(0, 2) * p.z + at(0, 3),
               at(1, 0) * p.x + at(1, 1) * p.y + at(1, 2) * p.z + at(1, 3),
               at(2, 0) * p.x + at(2, 1) * p.y + at(2, 2) * p.z + at(2, 3)};
        return w != 0 && w != 1 ? r * (1 / w) : r;
    }
    Vec3 direction(Vec3 d) const {
        return {at(0, 0) * d.x + at(0, 1) * d.y + at(0, 2) * d.z,
                at(1, 0) * d.x + at(1, 1) * d.y + at(1, 2) * d.z,
                at(2, 0) * d.x + at(2, 1) * d.y + at(2, 2) * d.z};
    }

    static Mat4 trs(Vec3 t, Quat q, Vec3 s) {
        Mat4 r;
        const Vec3 cx = q.rotate({1, 0, 0}) * s.x, cy = q.rotate({0, 1, 0}) * s.y,
                   cz = q.rotate({0, 0, 1}) * s.z;
        r.m = {cx.x, cx.y, cx.z, 0, cy.x, cy.y, cy.z, 0, cz.x, cz.y, cz.z, 0, t.x, t.y, t.z, 1};
        return r;
    }
    static Mat4 perspective(float fovYRadians, float aspect, float near, float far) {
        Mat4 r;
        const float f = 1 / std::tan(fovYRadians / 2);
        r.m = {f / aspect,
               0,
               0,
               0,
               0,
               f,
               0,
               0,
               0,
               0,
               (far + near) / (near - far),
               -1,
               0,
               0,
               2 * far * near / (near - far),
               0};
        return r;
    }
    static Mat4 orthographic(float l, float r, float b, float t, float n, float f) {
        Mat4 o;
        o.m = {2 / (r - l),
               0,
               0,
               0,
               0,
               2 / (t - b),
               0,
               0,
               0,
               0,
               -2 / (f - n),
               0,
               -(r + l) / (r - l),
               -(t + b) / (t - b),
               -(f + n) / (f - n),
               1};
        return o;
    }
    // General inverse (cofactors); a singular matrix gives the identity.
    Mat4 inverse() const { return inverted().value_or(Mat4{}); }
    // The inverse, absent when the matrix is singular or not finite.
    std::optional<Mat4> inverted() const;
};

// Axis-aligned box; empty until something is added.
struct Bounds {
    Vec3 min{INFINITY, INFINITY, INFINITY};
    Vec3 max{-INFINITY, -INFINITY, -INFINITY};

    bool empty() const { return min.x > max.x; }
    void add(Vec3 p) {
        for (int i = 0; i < 3; ++i) {
            min[i] = std::fmin(min[i], p[i]);
            max[i] = std::fmax(max[i], p[i]);
        }
    }
    void add(const Bounds& b) {
        if (!b.empty()) {
            add(b.min);
            add(b.max);
        }
    }
    // The box around this box's eight corners after a transform.
    Bounds transformed(const Mat4& t) const {
        Bounds r;
        if (empty()) return r;
        for (int i = 0; i < 8; ++i)
            r.add(t.point({i & 1 ? max.x : min.x, i & 2 ? max.y : min.y, i & 4 ? max.z : min.z}));
        return r;
    }
};

} // namespace vantrelle::scene
