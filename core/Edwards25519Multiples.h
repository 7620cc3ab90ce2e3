#pragma once

// The parts that point multiplications are made of, for callers that combine several
// scalars in one pass (verification): scalars in signed-digit form, tables of a point's odd
// multiples, and the pass that adds them up.

#include "core/Edwards25519Point.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace vantrelle::Edwards25519 {

// A point ready to be added: (Y + X, Y - X, Z, 2d*T). Affine when Z is one (then `z` unused).
struct Cached {
    FieldElement yPlusX, yMinusX, z, t2d;
    bool affine = false;

    // Carried, so entries are below 2^52.
    static Cached of(const Point& p);
};

// Signed digits of a 256-bit scalar, each zero or odd with |digit| < 2^(w-1), no two nonzero
// digits closer than w places apart: scalar = sum of digit[i] * 2^i.
using Naf = std::array<std::int8_t, 257>;
Naf nonAdjacentForm(const Bytes32& scalar, int w);

// P, 3P, 5P, ..., (2N - 1)P; made for N = 8, the tables of width-5 digits.
template <std::size_t N> std::array<Cached, N> oddMultiples(const Point& p);

// The width of digits that index the base tables below.
inline constexpr int baseWindow = 8;
// The odd multiples up to 127 of B and of 2^128*B, in affine form, made once.
const std::array<Cached, 64>& baseTable();
const std::array<Cached, 64>& highBaseTable();

// The sum over k of nafs[k] * (the point whose odd multiples are tables[k]), by one pass of
// doublings from the top; made for K = 1, 2 and 4.
template <std::size_t K>
Point multiScalar(const std::array<const Naf*, K>& nafs,
                  const std::array<const Cached*, K>& tables);

} // namespace vantrelle::Edwards25519
