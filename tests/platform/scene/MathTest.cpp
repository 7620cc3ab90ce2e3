/*
 * Checks quaternion interpolation, normalising and inversion, and the inversion of a 4 by 4
 * matrix, within float tolerances. Rotations are compared through angleBetween(), because q and -q
 * turn a vector alike. Degenerate input must give a defined answer: the default quaternion, an
 * empty result or the identity.
 */
#include "platform/scene/Math.h"

#include <gtest/gtest.h>
#include <numbers>

namespace vantrelle::scene {
namespace {

constexpr float pi = std::numbers::pi_v<float>;
const Vec3 zAxis{0, 0, 1};

// The angle between two rotations, whichever sign their quaternions have.
float angleBetween(Quat a, Quat b) {
    // The dot product of unit quaternions is the cosine of half the angle, hence the 2. Rounding
    // can push it past 1, where acos gives NaN, so it is capped. Near 1 a rounding step of 6e-8
    // already shows as an angle of about 7e-4, which is why callers allow 1e-3 or more.
    return 2 * std::acos(std::fmin(1.0f, std::fabs(a.dot(b))));
}

TEST(Quat, SlerpsAlongTheShorterArc) {
    const Quat a = Quat::axisAngle(zAxis, 0.2f), b = Quat::axisAngle(zAxis, 1.8f);
    const Quat negated{-b.x, -b.y, -b.z, -b.w}; // the same rotation as b
    // Angles about one axis interpolate linearly: a quarter of the way from 0.2 to 1.8 is 0.2 +
    // 0.25 * 1.6 = 0.6. From -3 to 3 the short way spans about 0.28 and has pi in its middle; the
    // long way would pass 0.
    const struct {
        const char* name;
        Quat from, to;
        float t;
        Quat expected;
    } cases[] = {
        {"start", a, b, 0, a},
        {"end", a, b, 1, b},
        {"a quarter", a, b, 0.25f, Quat::axisAngle(zAxis, 0.6f)},
        {"halfway to a negated quaternion", a, negated, 0.5f, Quat::axisAngle(zAxis, 1)},
        {"nearly equal", a, Quat::axisAngle(zAxis, 0.2001f), 0.5f,
         Quat::axisAngle(zAxis, 0.20005f)},
        {"the long way round is not taken", Quat::axisAngle(zAxis, -3), Quat::axisAngle(zAxis, 3),
         0.5f, Quat::axisAngle(zAxis, pi)},
    };
    for (const auto& c : cases) {
        const Quat q = Quat::slerp(c.from, c.to, c.t);
        EXPECT_NEAR(angleBetween(q, c.expected), 0, 2e-3) << c.name;
        EXPECT_NEAR(q.dot(q), 1, 1e-6) << c.name;
    }
}

TEST(Quat, NormalisesAndInverts) {
    const Quat q = Quat::axisAngle({1, 2, 3}, 0.7f);
    const Quat scaled{q.x * 3, q.y * 3, q.z * 3, q.w * 3};
    EXPECT_NEAR(angleBetween(scaled.normalized(), q), 0, 1e-3);
    for (const Quat bad : {Quat{0, 0, 0, 0}, Quat{NAN, 0, 0, 1}, Quat{INFINITY, 0, 0, 1}})
        EXPECT_EQ(bad.normalized(), Quat{});
    const Vec3 v{4, -5, 6};
    // The conjugate undoes a rotation only for a unit quaternion, so this also relies on
    // axisAngle() coping with the axis {1, 2, 3}, which is not of unit length.
    const Vec3 back = q.conjugate().rotate(q.rotate(v));
    EXPECT_NEAR(back.x, v.x, 1e-5);
    EXPECT_NEAR(back.y, v.y, 1e-5);
    EXPECT_NEAR(back.z, v.z, 1e-5);
}

TEST(Mat4, InvertsOnlyWhatCanBeInverted) {
    const Mat4 m = Mat4::trs({1, 2, 3}, Quat::axisAngle({0, 1, 0}, 0.5f), {2, 0.5f, 4});
    const auto inverse = m.inverted();
    // Stops on an empty result, which would be dereferenced next.
    ASSERT_TRUE(inverse);
    const Mat4 product = *inverse * m;
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(product.m[i], Mat4{}.m[i], 1e-5) << i;
    EXPECT_FALSE(Mat4::trs({1, 2, 3}, {}, {1, 0, 1}).inverted());
    Mat4 infinite;
    infinite.at(0, 0) = INFINITY;
    EXPECT_FALSE(infinite.inverted());
    // The old form still answers the identity for a singular matrix.
    EXPECT_EQ(Mat4::trs({}, {}, {0, 0, 0}).inverse().m, Mat4{}.m);
}

} // namespace
} // namespace vantrelle::scene
