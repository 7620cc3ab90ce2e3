#include "core/BatchVerify.h"

#include "core/Check.h"
#include "core/Edwards25519.h"
#include "core/KeyMemo.h"
#include "core/PublicKey.h"
#include "core/WideInteger.h"
#include "platform/crypto/Crypto.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

namespace vantrelle::BatchVerify {

namespace {

using Edwards25519::Bytes32;
using Edwards25519::Point;
using u64 = std::uint64_t;

// Below this many signatures the sum saves nothing over checking each.
constexpr std::size_t smallestBatch = 4;

// A sum of products of 128-bit coefficients with numbers of up to 512 bits, kept whole and
// reduced modulo l once at the end: 2^32 products of at most 2^640 each stay below 2^704.
using Sum = WideInteger<11>;
using Coefficient = WideInteger<2>;

void addProduct(Sum& sum, const Coefficient& z, ByteView number) {
    sum.addProduct(z, WideInteger<8>::fromBytes(number));
}

// 2^512 modulo l, as (2^256 mod l) squared.
const Bytes32& twoTo512() {
    static const Bytes32 value = [] {
        std::array<std::uint8_t, 33> twoTo256{};
        twoTo256[32] = 1;
        const Bytes32 r = Edwards25519::Scalar::reduce(twoTo256);
        return Edwards25519::Scalar::multiply(r, r);
    }();
    return value;
}

// The sum modulo l: lo + hi * 2^512 with lo and hi each reduced first.
Bytes32 reduced(const Sum& sum) {
    const auto bytes = sum.bytes();
    const Bytes32 hiTimesR = Edwards25519::Scalar::multiply(
        Edwards25519::Scalar::reduce(ByteView(bytes).subspan(64)), twoTo512());
    const Bytes32 loReduced = Edwards25519::Scalar::reduce(ByteView(bytes).first(64));
    // Both are below l, so their sum fits 33 bytes.
    WideInteger<5> total = WideInteger<5>::fromBytes(loReduced);
    total.add(WideInteger<5>::fromBytes(hiTimesR));
    return Edwards25519::Scalar::reduce(total.bytes());
}

// The `width` bits of a little-endian scalar from bit `at` on (bits past 255 read as 0).
unsigned digit(const Bytes32& s, unsigned at, unsigned width) {
    u64 v = 0;
    const unsigned byte = at / 8;
    for (unsigned i = 0; i < 5 && byte + i < 32; ++i) v |= u64(s[byte + i]) << (8 * i);
    return static_cast<unsigned>((v >> (at % 8)) & ((u64(1) << width) - 1));
}

// The `width` bits of a 128-bit coefficient from bit `at` on (`at` below 128).
unsigned digit(const Coefficient& z, unsigned at, unsigned width) {
    const unsigned word = at / 64, shift = at % 64;
    u64 v = z.words[word] >> shift;
    if (shift != 0 && word == 0) v |= z.words[1] << (64 - shift);
    return static_cast<unsigned>(v & ((u64(1) << width) - 1));
}

// Sum of s_i * P_i over the long terms (256-bit scalars) and the short ones (128-bit
// coefficients), by Pippenger's bucket method. Windows above bit 128 hold long terms only.
// The bucket count stays small enough to sit in the cache whatever the batch's size.
Point multiScalar(const std::vector<Point>& longPoints, const std::vector<Bytes32>& longScalars,
                  const std::vector<Point>& shortPoints,
                  const std::vector<Coefficient>& shortScalars) {
    const std::size_t n = longPoints.size() + shortPoints.size();
    unsigned width = 4;
    while (width < 12 && (std::size_t{1} << (width + 3)) < n) ++width;
    const unsigned windows = (256 + width - 1) / width;

    std::vector<Point> buckets(std::size_t{1} << width);
    std::vector<bool> used(buckets.size());
    Point result = Point::identity();
    bool resultUsed = false;
    const auto put = [&](unsigned d, const Point& p) {
        if (d == 0) return;
        buckets[d] = used[d] ? buckets[d] + p : p;
        used[d] = true;
    };
    for (unsigned w = windows; w-- > 0;) {
        if (resultUsed)
            for (unsigned i = 0; i < width; ++i) result = result.doubled();
        const unsigned at = w * width;
        std::fill(used.begin(), used.end(), false);
        for (std::size_t i = 0; i < longPoints.size(); ++i)
            put(digit(longScalars[i], at, width), longPoints[i]);
        if (at < 128) {
            const unsigned bits = std::min(width, 128 - at);
            for (std::size_t i = 0; i < shortPoints.size(); ++i)
                put(digit(shortScalars[i], at, bits), shortPoints[i]);
        }
        // Sum of d * bucket[d]: a running sum from the top bucket down, added up.
        Point running = Point::identity(), sum = Point::identity();
        bool runningUsed = false, sumUsed = false;
        for (std::size_t d = buckets.size(); d-- > 1;) {
            if (used[d]) {
                running = runningUsed ? running + buckets[d] : buckets[d];
                runningUsed = true;
            }
            if (runningUsed) {
                sum = sumUsed ? sum + running : running;
                sumUsed = true;
            }
        }
        if (sumUsed) {
            result = resultUsed ? result + sum : sum;
            resultUsed = true;
        }
    }
    return result;
}

} // namespace

std::optional<std::size_t> firstFailure(std::span<const Item> items) {
    const auto single = [](const Item& item) {
        Bytes message(item.tag.begin(), item.tag.end());
        append(message, item.body);
        return item.checkedKey ? Edwards25519::verify(*item.checkedKey, message, item.signature)
                               : Edwards25519::verify(item.publicKey, message, item.signature);
    };
    if (items.size() < smallestBatch) {
        for (std::size_t i = 0; i < items.size(); ++i)
            if (!single(items[i])) return i;
        return std::nullopt;
    }

    // Each distinct key is decoded and checked once; its terms are gathered into one.
    struct KeyTerm {
        std::optional<Point> point;
        std::size_t index = 0;
    };
    std::unordered_map<Bytes32, KeyTerm, Key32Hash> keys;
    std::vector<Point> points{Point::base()};
    std::vector<Bytes32> scalars(1);
    std::vector<Sum> keySums;
    std::vector<Point> rPoints;
    rPoints.reserve(items.size());
    Sum sSum;
    // The random coefficients, drawn in one call.
    std::vector<Coefficient> zs(items.size());
    static_assert(sizeof(Coefficient) == 16);
    crypto::randomBytes(std::span(reinterpret_cast<std::uint8_t*>(zs.data()), zs.size() * 16));

    // Everything a single check could refuse without the equation is settled here, in
    // order; the first such refusal ends the batch there.
    std::size_t end = 0;
    for (; end < items.size(); ++end) {
        const Item& item = items[end];
        if (item.signature.size() != 64 || item.publicKey.size() != 32) break;
        const ByteView r = item.signature.first(32), s = item.signature.subspan(32);
        if (!Edwards25519::Scalar::isBelowOrder(s)) break;
        Bytes32 keyBytes;
        std::copy(item.publicKey.begin(), item.publicKey.end(), keyBytes.begin());
        auto [it, fresh] = keys.try_emplace(keyBytes);
        if (fresh) {
            it->second.point = item.checkedKey ? std::optional(item.checkedKey->point())
                                               : Edwards25519::publicKeyPoint(item.publicKey);
            if (it->second.point) {
                it->second.index = points.size();
                points.push_back(-*it->second.point);
                scalars.emplace_back();
                keySums.emplace_back();
            }
        }
        if (!it->second.point) break;
        std::optional<Point> rPoint = Point::decode(r);
        if (!rPoint) break;
        // k is the digest modulo l; since A has order l, z * digest * A = z * k * A, and the
        // digest is reduced only once, inside its key's sum.
        const crypto::Digest64 digest =
            crypto::sha512({r, item.publicKey, bytesOf(item.tag), item.body});
        const Coefficient& z = zs[end];
        addProduct(sSum, z, s);
        addProduct(keySums[it->second.index - 1], z, digest);
        rPoints.push_back(-*rPoint);
    }

    // z_i * 8 * (S_i B - R_i - k_i A_i) summed over the batch: the identity exactly when
    // every equation holds, but for a chance of 2^-128.
    if (end > 0) {
        scalars[0] = reduced(sSum);
        for (std::size_t i = 0; i < keySums.size(); ++i) scalars[i + 1] = reduced(keySums[i]);
        zs.resize(end);
        const Point total = multiScalar(points, scalars, rPoints, zs);
        if (!total.doubled().doubled().doubled().isIdentity()) {
            for (std::size_t i = 0; i < end; ++i)
                if (!single(items[i])) return i;
            // A failing sum always has a failing term; reaching here is a bug.
            VANTRELLE_CHECK(false);
        }
    }
    if (end < items.size()) return end;
    return std::nullopt;
}

} // namespace vantrelle::BatchVerify
